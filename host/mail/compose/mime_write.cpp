/*
 * Writes MIME header fields and encoded bodies. A field value is a list of Pieces, each with its
 * text, an optional separator written before it and a mark that it starts a group. writeField
 * joins the pieces with spaces and folds onto a new line, starting with a space, when the next
 * piece or its whole group would pass kFoldWidth. mediaValue turns each parameter into a token, a
 * quoted string, Q words or RFC 2231 continuations. quotedPrintable and base64Lines encode bodies
 * into short CRLF lines.
 */
#include "mail/compose/mime_write.h"

#include <algorithm>
#include <cstdint>

#include "base/base64.h"

namespace bm::mail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, char prefix, unsigned char c) {
  out += prefix;
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Bytes of the UTF-8 character at s[i]; a byte that does not start a
// well-formed character counts alone.
size_t charLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // Lead bytes 0xC2–0xDF take two bytes, 0xE0–0xEF three and 0xF0–0xF4 four. Continuation bytes
  // and 0xC0–0xC1 count alone, so "é" (C3 A9) is 2 but C3 followed by 'A' is 1.
  size_t n = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  // A sequence cut short by the end of the string also counts as one byte.
  if (n == 1 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

bool isTspecial(char c) {
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
  return kSpecials.find(c) != std::string_view::npos;
}

// Characters RFC 2231 lets stand unescaped in an extended value.
bool isAttrChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

bool isQSafe(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
}

// Q encoding of one character, appended; and its length.
void appendQ(std::string& out, std::string_view ch) {
  // Space becomes '_' and every byte outside isQSafe becomes =XX, so '=', '?' and '_' in the text
  // are always escaped.
  for (unsigned char c : ch) {
    if (c == ' ')
      out += '_';
    else if (isQSafe(static_cast<char>(c)))
      out += static_cast<char>(c);
    else
      appendHex(out, '=', c);
  }
}

size_t qSize(std::string_view ch) {
  size_t n = 0;
  for (char c : ch) n += c == ' ' || isQSafe(c) ? 1 : 3;
  return n;
}

size_t groupWidth(const Pieces& v, size_t i) {
  size_t w = v[i].text.size();
  // Each later piece of the group adds its text, one space and, if it has a separator, one more
  // column.
  for (size_t j = i + 1; j < v.size() && !v[j].startsGroup; ++j) w += (v[j].before ? 2 : 1) + v[j].text.size();
  return w;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void appendPercent(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    if (isAttrChar(static_cast<char>(c)))
      out += static_cast<char>(c);
    else
      appendHex(out, '%', c);
  }
}

size_t percentSize(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += isAttrChar(c) ? 1 : 3;
  return n;
}

size_t escapesIn(std::string_view s) { return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c == '"' || c == '\\'; })); }

// A long value as numbered parameters (RFC 2231) of at most `width`
// characters each, cut only between characters. Sizes are kept as the
// chunk grows, so a value of megabytes costs no more than its length.
class Continuations {
 public:
  Continuations(Pieces& v, std::string name, bool extended, size_t width)
      : v_(v), name_(std::move(name)), extended_(extended), width_(width), head_(head(0)) {}

  void add(std::string_view ch) {
    size_t size = extended_ ? percentSize(ch) : ch.size();
    bool tokenChar = extended_ || (ch.size() == 1 && isToken(ch));
    size_t escapes = extended_ ? 0 : escapesIn(ch);
    // A chunk is flushed only when it already holds something, so a single character wider than
    // the width still goes out alone.
    if (!chunk_.empty() && sizeWith(chunk_.size() + size, token_ && tokenChar, escapes_ + escapes) > width_) flush();
    if (extended_)
      appendPercent(chunk_, ch);
    else
      chunk_ += ch;
    // A chunk stays unquoted only while every character added to it is a one-character token.
    token_ = token_ && tokenChar;
    escapes_ += escapes;
  }

  void finish() {
    if (!chunk_.empty() || k_ == 0) flush();
  }

 private:
  std::string head(int k) const {
    // For the name "filename" this gives "filename*0*=utf-8''" and then "filename*1*=" when
    // extended, or "filename*0=" when not.
    return name_ + "*" + std::to_string(k) + (extended_ ? (k == 0 ? "*=utf-8''" : "*=") : "=");
  }
  size_t sizeWith(size_t chunk, bool token, size_t escapes) const {
    // A quoted chunk costs two more for its quotes, plus one backslash per escaped character.
    return head_.size() + chunk + (extended_ || token ? 0 : 2 + escapes);
  }
  void flush() {
    // Each chunk becomes its own group after a ';', so writeField may fold between chunks.
    v_.push_back({head_ + (extended_ || token_ ? chunk_ : quoteString(chunk_)), ';', true});
    head_ = head(++k_);
    chunk_.clear();
    token_ = true;
    escapes_ = 0;
  }

  Pieces& v_;
  std::string name_;
  bool extended_;
  size_t width_;
  std::string head_;
  std::string chunk_;
  bool token_ = true;
  size_t escapes_ = 0;
  int k_ = 0;
};

void addContinuations(Pieces& v, const std::string& name, std::string_view value, bool extended, size_t width) {
  Continuations c(v, name, extended, width);
  // Feeds whole UTF-8 characters, so a cut never splits one.
  for (size_t i = 0; i < value.size();) {
    size_t n = charLength(value, i);
    c.add(value.substr(i, n));
    i += n;
  }
  c.finish();
}

void addParam(Pieces& v, const Param& p) {
  // A line holds the leading space, the piece and the ";" after it.
  const size_t width = kFoldWidth - 2;
  // Only the first word carries name=" and starts the group, and the closing quote goes on the
  // last word. The other words have no separator, so writeField may fold between them.
  if (p.asEncodedWords && !isAscii(p.value)) {
    auto words = qWords(p.value);
    for (size_t i = 0; i < words.size(); ++i) {
      std::string text = (i == 0 ? p.name + "=\"" : "") + words[i] + (i + 1 == words.size() ? "\"" : "");
      v.push_back({std::move(text), i == 0 ? ';' : '\0', i == 0});
    }
    return;
  }
  if (isAscii(p.value)) {
    auto plain = [&](std::string_view value) { return isToken(value) ? std::string(value) : quoteString(value); };
    std::string whole = p.name + "=" + plain(p.value);
    // A value short enough for one line is kept whole; otherwise it is split unextended, and any
    // chunk that needs quotes gets them.
    if (whole.size() <= kLongestRun) {
      v.push_back({std::move(whole), ';', true});
      return;
    }
    addContinuations(v, p.name, p.value, false, width);
    return;
  }
  std::string whole = p.name + "*=utf-8''";
  appendPercent(whole, p.value);
  // The same choice for non-ASCII text, percent-encoded as utf-8 with no language.
  if (whole.size() <= width) {
    v.push_back({std::move(whole), ';', true});
    return;
  }
  addContinuations(v, p.name, p.value, true, width);
}

}  // namespace

void writeField(std::string& out, std::string_view name, const Pieces& value) {
  out += name;
  out += ": ";
  size_t col = name.size() + 2;
  for (size_t i = 0; i < value.size(); ++i) {
    const Piece& p = value[i];
    if (i > 0) {
      // The separator is written before the fold point, so a ';' ends the line it follows.
      if (p.before) {
        out += p.before;
        ++col;
      }
      size_t width = p.startsGroup ? groupWidth(value, i) : p.text.size();
      // Folds when a space plus the piece, or its whole group, would pass kFoldWidth. A width of 0
      // never folds, and a piece longer than the width still folds and then goes out whole.
      if (width > 0 && col + 1 + width > kFoldWidth) {
        out += "\r\n ";
        col = 1;
      } else {
        out += ' ';
        ++col;
      }
    }
    out += p.text;
    col += p.text.size();
  }
  out += "\r\n";
}

void writeField(std::string& out, std::string_view name, std::string_view value) {
  writeField(out, name, Pieces{{std::string(value)}});
}

Pieces wordsOf(std::string_view text) {
  Pieces v;
  size_t start = 0;
  while (true) {
    // Splits at every single space, so "a  b" gives "a", "", "b", and writeField's joining spaces
    // rebuild the text unchanged. An empty text gives one empty piece.
    size_t sp = text.find(' ', start);
    v.push_back({std::string(text.substr(start, sp - start))});
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return v;
}

bool isPrintableAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool isToken(std::string_view s) {
  // Non-empty, printable, no space and no tspecial character.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c <= 0x7E && !isTspecial(c); });
}

std::string quoteString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> qWords(std::string_view utf8) {
  static constexpr std::string_view kHead = "=?utf-8?q?";
  // 63 encoded characters per word keep a word at 75 with its 10-character head and the closing
  // "?=".
  const size_t room = 75 - kHead.size() - 2;
  std::vector<std::string> words;
  std::string word(kHead);
  for (size_t i = 0; i < utf8.size();) {
    size_t n = charLength(utf8, i);
    std::string_view ch = utf8.substr(i, n);
    // A word is closed before a character would overflow it, but never while it is empty, so no
    // character is ever split.
    if (word.size() > kHead.size() && word.size() - kHead.size() + qSize(ch) > room) {
      words.push_back(word + "?=");
      word.resize(kHead.size());
    }
    appendQ(word, ch);
    i += n;
  }
  // Empty input still yields one empty encoded word.
  if (word.size() > kHead.size() || words.empty()) words.push_back(word + "?=");
  return words;
}

std::vector<std::string> bWords(std::string_view utf8) {
  static constexpr std::string_view kHead = "=?utf-8?b?";
  // 60 Base64 characters, the most that fits in 75, carry 45 bytes.
  const size_t room = (75 - kHead.size() - 2) / 4 * 3;
  std::vector<std::string> words;
  size_t start = 0, end = 0;
  auto flush = [&] {
    words.push_back(std::string(kHead) + base64Encode(utf8.substr(start, end - start)) + "?=");
    start = end;
  };
  while (end < utf8.size()) {
    size_t n = charLength(utf8, end);
    // Closes a word before the next character would push it past 45 bytes.
    if (end > start && end + n - start > room) flush();
    end += n;
  }
  if (end > start || words.empty()) flush();
  return words;
}

Pieces mediaValue(std::string_view head, std::vector<Param> params) {
  // Sorting by name makes the output independent of the caller's order; a stable sort lets equal
  // names keep their order.
  std::stable_sort(params.begin(), params.end(), [](const Param& a, const Param& b) { return a.name < b.name; });
  Pieces v{{std::string(head)}};
  for (const auto& p : params) addParam(v, p);
  return v;
}

std::string quotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t line = 0;
  auto put = [&](std::string_view unit) {
    // A unit is never split; 75 plus the '=' of the soft break keeps each line at 76.
    if (line + unit.size() > 75) {
      out += "=\r\n";
      line = 0;
    }
    out += unit;
    line += unit.size();
  };
  auto breakAt = [&](size_t i) {
    return i >= text.size() || text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
  };
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // LF and CRLF both become CRLF; a lone CR falls through and is written as =0D.
    if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      out += "\r\n";
      line = 0;
      continue;
    }
    // A space or tab right before a line break or the end is encoded, so "a \n" gives "a=20\r\n".
    bool spaceAtEnd = (c == ' ' || c == '\t') && breakAt(i + 1);
    if (spaceAtEnd || c == '=' || c >= 0x7F || (c < 0x20 && c != '\t')) {
      std::string unit;
      appendHex(unit, '=', c);
      put(unit);
    } else {
      put(text.substr(i, 1));
    }
  }
  return out;
}

std::string base64Lines(std::string_view bytes) {
  std::string b64 = base64Encode(bytes);
  std::string out;
  // About two extra bytes for each 76-character line, for the CRLF.
  out.reserve(b64.size() + b64.size() / 38 + 2);
  for (size_t i = 0; i < b64.size(); i += 76) {
    if (i) out += "\r\n";
    out.append(b64, i, 76);
  }
  return out;
}

}  // namespace bm::mail
