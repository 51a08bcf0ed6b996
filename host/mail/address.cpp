/*
 * Parses header address values in two ways. Parser walks the string with one cursor through
 * mutually recursive steps: list, mailbox, group, phrase, addr-spec, comment and quoted string. It
 * keeps only the first failure reason and the text of the last comment read, and any failure
 * rejects the whole value. splitAddresses and lenientAddresses instead cut the value at separators
 * and find the name and email in each piece with plain searches. addressList tries the strict
 * parser first, and msgIDs pulls bracketed ids out on its own.
 */
#include "mail/address.h"

#include <optional>

#include "base/utf8.h"
#include "mail/charset.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

bool isAtext(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;  // UTF-8 in addresses and names
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos && c != '\0';
}

bool isDotAtom(std::string_view s) {
  // Rejecting a leading dot also keeps s[i - 1] below in range, since a dot can never sit at index
  // 0; "a..b" fails at the second dot and "a.b" passes.
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i - 1] == '.') return false;
    } else if (!isAtext(s[i])) {
      return false;
    }
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<std::vector<Address>> list() {
    std::vector<Address> out;
    do {
      if (!address(out)) return fail(code::invalid, error_);
      if (!cfws()) return fail(code::invalid, error_);
    } while (eat(','));
    if (i_ != s_.size()) return fail(code::invalid, "unexpected text after an address");
    return out;
  }

 private:
  // Only the first reason is kept, so callers unwinding after a deeper failure do not overwrite
  // it; callers return this false directly.
  bool bad(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool eat(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }

  // White space and comments; the text of the last comment is kept, since
  // "a@x.net (Ann)" names Ann.
  bool cfws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
      } else if (c == '(') {
        if (!comment()) return false;
      } else {
        break;
      }
    }
    return true;
  }

  // Entered on "(": the outer pair is dropped and nested pairs are kept, so "(Ann (the) Lee)"
  // yields "Ann (the) Lee". comment_ is replaced only when the comment closes.
  bool comment() {
    size_t depth = 0;
    std::string text;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        text += s_[i_++];
      } else if (c == '(') {
        if (depth++ > 0) text += c;
      } else if (c == ')') {
        if (--depth == 0) {
          comment_ = std::move(text);
          return true;
        }
        text += c;
      } else {
        text += c;
      }
    }
    return bad("unclosed comment");
  }

  // The cursor must be on the opening quote; content goes to out without the quotes, and a
  // backslash as the final character counts as unclosed.
  bool quoted(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (i_ >= s_.size()) break;
        c = s_[i_++];
      } else if (c == '\r' || c == '\n') {
        continue;  // folding
      }
      out += c;
    }
    return bad("unclosed quoted string");
  }

  // atext runs, with dots between them when allowed.
  std::string_view atom(bool dots) {
    size_t start = i_;
    while (i_ < s_.size() && (isAtext(s_[i_]) || (dots && s_[i_] == '.'))) ++i_;
    return s_.substr(start, i_ - start);
  }

  // A phrase: words (atoms, which may hold dots as old mail writes them,
  // or quoted strings) separated by white space. nullopt when there is none.
  std::optional<std::string> phrase() {
    // Words are joined by one space whatever stood between them, so "Ann (x)  Lee" gives "Ann
    // Lee"; comments read here overwrite comment_.
    std::string name;
    bool any = false;
    while (true) {
      if (!cfws()) return std::nullopt;
      std::string word;
      if (at('"')) {
        if (!quoted(word)) return std::nullopt;
      } else if (i_ < s_.size() && isAtext(s_[i_])) {
        word = atom(true);
      } else {
        break;
      }
      if (any) name += ' ';
      name += word;
      any = true;
    }
    if (!any) return std::nullopt;
    return name;
  }

  bool addrSpec(std::string& email) {
    if (!cfws()) return false;
    std::string local;
    if (at('"')) {
      std::string q;
      if (!quoted(q)) return false;
      local = isDotAtom(q) ? q : quoteLocal(q);
    } else {
      std::string_view a = atom(true);
      if (!isDotAtom(a)) return bad("bad local part");
      local = a;
    }
    if (!cfws()) return false;
    if (!eat('@')) return bad("missing @");
    if (!cfws()) return false;
    std::string domain;
    if (at('[')) {
      // A domain literal runs to the first "]" and keeps its brackets; a "[" or backslash after
      // the opening bracket rejects it.
      size_t close = s_.find(']', i_);
      if (close == std::string_view::npos) return bad("unclosed domain literal");
      std::string_view lit = s_.substr(i_, close + 1 - i_);
      if (lit.find_first_of("[\\", 1) != std::string_view::npos) return bad("bad domain literal");
      domain = lit;
      i_ = close + 1;
    } else {
      std::string_view d = atom(true);
      if (!isDotAtom(d)) return bad("bad domain");
      domain = d;
    }
    email = local + "@" + domain;
    return true;
  }

  static std::string quoteLocal(std::string_view q) {
    std::string out = "\"";
    for (char c : q) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  bool angle(std::string& email) {
    ++i_;  // "<"
    if (!addrSpec(email) || !cfws()) return false;
    if (!eat('>')) return bad("missing >");
    return true;
  }

  // A mailbox: name-addr or addr-spec.
  bool mailbox(std::vector<Address>& out, bool inGroup) {
    size_t start = i_;
    if (!cfws()) return false;
    Address a;
    if (at('<')) {
      if (!angle(a.email)) return false;
      return push(out, std::move(a));
    }
    std::optional<std::string> name = phrase();
    // phrase returns nullopt both for no words and for a failure; error_ tells them apart.
    if (!error_.empty()) return false;
    if (name && !cfws()) return false;
    if (name && at('<')) {
      if (!angle(a.email)) return false;
      a.name = decodeWords(*name);
      return push(out, std::move(a));
    }
    // The group's name is discarded, and only one level is allowed.
    if (name && at(':')) {
      if (inGroup) return bad("group inside a group");
      ++i_;
      return group(out);
    }
    i_ = start;
    if (!addrSpec(a.email)) return false;
    // Cleared here so only a comment after the addr-spec names the mailbox; a comment before the
    // local part is ignored.
    comment_.clear();
    if (!cfws()) return false;
    a.name = decodeWords(oneLine(comment_));
    return push(out, std::move(a));
  }

  // Called after ":"; an immediate ";" is an empty group adding nothing, as in
  // "undisclosed-recipients:;".
  bool group(std::vector<Address>& out) {
    if (!cfws()) return false;
    if (eat(';')) return true;
    do {
      if (!mailbox(out, true) || !cfws()) return false;
    } while (eat(','));
    if (!eat(';')) return bad("unclosed group");
    return true;
  }

  bool address(std::vector<Address>& out) { return mailbox(out, false); }

  // Returns true so callers can end with return push(...).
  static bool push(std::vector<Address>& out, Address a) {
    a.email = toValidUtf8(a.email);
    a.name = toValidUtf8(a.name);
    out.push_back(std::move(a));
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string comment_;
  std::string error_;
};

// Each end is stripped independently, so unbalanced quotes go too: 'Ann' and "Ann both give Ann.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<std::vector<Address>> parseAddressList(std::string_view value) {
  return Parser(value).list();
}

std::vector<std::string> splitAddresses(std::string_view value) {
  std::vector<std::string> out;
  bool quoted = false;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // Depth stays at zero on a stray ">", so "a>,b" still splits at the comma.
      if (depth > 0) --depth;
    } else if ((c == ',' || c == ';') && depth == 0) {
      out.emplace_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is always added, so an empty value gives one empty string and a trailing comma
  // an empty last piece.
  out.emplace_back(value.substr(start));
  return out;
}

std::vector<Address> lenientAddresses(std::string_view value) {
  std::vector<Address> out;
  for (const std::string& raw : splitAddresses(value)) {
    std::string_view piece = trimSpace(raw);
    size_t lt = piece.rfind('<'), gt = piece.rfind('>');
    Address a;
    if (lt != std::string_view::npos && gt != std::string_view::npos && lt < gt) {
      a.email = trimSpace(piece.substr(lt + 1, gt - lt - 1));
      std::string name = decodeWords(piece.substr(0, lt));
      a.name = trimQuotes(trimSpace(name));
    } else if (piece.find('@') != std::string_view::npos) {
      a.email = piece;
    } else {
      continue;
    }
    a.email = toValidUtf8(a.email);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<Address> addressList(std::string_view value) {
  // The strict parser fails on a blank value, so it is answered here without either reading.
  if (trimSpace(value).empty()) return {};
  // One bad member sends the whole value to the lenient reading.
  if (auto strict = parseAddressList(value)) return std::move(*strict);
  return lenientAddresses(value);
}

std::vector<std::string> msgIDs(std::string_view value) {
  std::vector<std::string> out;
  std::string_view v = trimSpace(value);
  if (v.empty()) return out;
  // For each "<" the scan stops at the first "<", ">" or white space, and only a non-empty run
  // ended by ">" counts. For "<<a@b>>" the first "<" stops on the second and is skipped, and the
  // second yields "<a@b>".
  for (size_t lt = v.find('<'); lt != std::string_view::npos; lt = v.find('<', lt + 1)) {
    size_t end = lt + 1;
    while (end < v.size() && std::string_view("<> \t\n\f\r").find(v[end]) == std::string_view::npos) ++end;
    if (end < v.size() && v[end] == '>' && end > lt + 1) {
      out.emplace_back(v.substr(lt, end + 1 - lt));
    }
  }
  // The wrap applies only when nothing was found and the trimmed value has no space, tab or
  // bracket.
  if (out.empty() && v.find_first_of(" \t<>") == std::string_view::npos) {
    out.push_back("<" + std::string(v) + ">");
  }
  return out;
}

}  // namespace bm::mail
