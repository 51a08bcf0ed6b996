/*
 * Turns server bytes into Response values, one response at a time. readResponse builds a fresh
 * Parser for each response. run pulls the first line through segment and dispatches on how it
 * starts to continuation, untagged or tagged handling, which descend through value, list, quoted,
 * literal and atom over a position in the current line. A literal always ends its line: its bytes
 * come from the feed by exact count, then segment replaces the line and parsing resumes at its
 * start. Two budgets bound a response: text_ counts lines and small literals against
 * kMaxResponseText, and body_ counts body literals against twice kMaxBodyLiteral.
 */
#include "mail/imap/response.h"

#include <algorithm>

#include "mail/imap/words.h"

namespace bm::mail::imap {

Error protocolError(std::string_view what) {
  return Error(errcode::protocol, std::string("unreadable server answer: ") + std::string(what));
}

std::optional<std::string_view> Value::str() const {
  if (kind == Kind::Atom || kind == Kind::String) return std::string_view(text);
  return std::nullopt;
}

std::optional<uint64_t> Value::number() const {
  if (kind != Kind::Atom) return std::nullopt;
  // Only atoms count as numbers, so a quoted "12" yields nullopt.
  return parseNumber(text);
}

bool Value::is(std::string_view word) const {
  return (kind == Kind::Atom || kind == Kind::String) && equalsIgnoreCase(text, word);
}

Result<std::string> StreamFeed::line(size_t maxBytes) {
  auto l = r_.readLine(maxBytes);
  // Only an over-long line becomes a protocol error; a closed stream and other transport failures
  // keep their own codes, so callers can tell them apart.
  if (!l && l.error().is(net::lineTooLongCode)) return fail(protocolError(l.error().message));
  return l;
}

Status StreamFeed::literal(size_t n, std::string& out) { return r_.readExact(n, out); }

Result<std::string> StringFeed::line(size_t maxBytes) {
  // A bare LF also ends a line, and a CR just before it is dropped. The cap is checked against the
  // line without its end, so a line of exactly maxBytes passes.
  auto lf = rest_.find('\n');
  if (lf == std::string_view::npos) return fail(protocolError("the answer ends inside a line"));
  size_t end = lf;
  if (end > 0 && rest_[end - 1] == '\r') --end;
  if (end > maxBytes) return fail(protocolError("a line over its cap"));
  std::string l(rest_.substr(0, end));
  rest_.remove_prefix(lf + 1);
  return l;
}

Status StringFeed::literal(size_t n, std::string& out) {
  // Here, running out of bytes is a protocol error, where a stream would report its own failure.
  if (n > rest_.size()) return fail(protocolError("the answer ends inside a literal"));
  out.append(rest_.substr(0, n));
  rest_.remove_prefix(n);
  return {};
}

namespace {

bool isStatusWord(std::string_view w) {
  // Callers upper-case the word first, so lower-case status words match too.
  return w == "OK" || w == "NO" || w == "BAD" || w == "BYE" || w == "PREAUTH";
}

// Items whose value may be a whole message.
bool isBodyItem(const Value& name) {
  if (name.kind != Value::Kind::Atom) return false;
  std::string u = upperAscii(name.text);
  return u.starts_with("BODY[") || u.starts_with("BINARY[") || u.starts_with("RFC822");
}

class Parser {
 public:
  explicit Parser(Feed& f) : feed_(f) {}

  Result<Response> run() {
    if (auto st = segment(); !st) return fail(st.error());
    // An empty line is no answer, and without this check line_[0] below would read past the end.
    if (line_.empty()) return fail(protocolError("an empty line"));
    Response r;
    if (line_[0] == '+') {
      r.kind = Response::Kind::Continuation;
      pos_ = 1;
      // The space after '+' is optional, so "+" and "+ " both give empty text, as an empty SASL
      // challenge needs.
      if (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
      r.text = line_.substr(pos_);
      return r;
    }
    if (line_.starts_with("* ")) {
      pos_ = 2;
      if (auto st = untagged(r); !st) return fail(st.error());
      return r;
    }
    if (auto st = tagged(r); !st) return fail(st.error());
    return r;
  }

 private:
  Status segment() {
    // The budget still left for this response, so the line cap shrinks as lines and small literals
    // add up. text_ never exceeds kMaxResponseText, so the subtraction cannot wrap.
    auto l = feed_.line(kMaxResponseText - text_);
    if (!l) return std::unexpected(l.error());
    text_ += l->size();
    line_ = std::move(*l);
    pos_ = 0;
    return {};
  }

  bool atEnd() const { return pos_ >= line_.size(); }
  void skipSpaces() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  // One space between tokens; servers that send more are tolerated.
  bool space() {
    if (atEnd() || line_[pos_] != ' ') return false;
    skipSpaces();
    return true;
  }

  Status untagged(Response& r) {
    auto first = atom(false);
    if (!first) return std::unexpected(first.error());
    // A leading number means message data such as "* 12 EXISTS" or "* 1 FETCH (...)"; otherwise
    // the word is a status word or a data name such as LIST.
    if (auto n = parseNumber(first->text)) {
      // Numbers above 32 bits are refused before the narrowing cast, so "* 4294967296 EXISTS"
      // fails.
      if (*n > UINT32_MAX) return fail(protocolError("a message number out of range"));
      r.number = static_cast<uint32_t>(*n);
      auto name = space() ? atom(false) : fail(protocolError("a number without a name"));
      if (!name) return std::unexpected(name.error());
      r.name = upperAscii(name->text);
      // Only FETCH data is read as lists in which body items are detected; other data is read as
      // loose values.
      return rest(r.data, r.name == "FETCH");
    }
    std::string word = upperAscii(first->text);
    if (isStatusWord(word)) {
      r.status = std::move(word);
      // A status line ends in free text that may hold braces or brackets, so it is not read as
      // tokens: "* OK hello {5}" keeps "hello {5}" as text.
      respText(r);
      return {};
    }
    r.name = std::move(word);
    return rest(r.data, false);
  }

  Status tagged(Response& r) {
    r.kind = Response::Kind::Tagged;
    auto tag = atom(false);
    if (!tag) return std::unexpected(tag.error());
    r.tag = std::move(tag->text);
    auto word = space() ? atom(false) : fail(protocolError("a tag without a status"));
    if (!word) return std::unexpected(word.error());
    r.status = upperAscii(word->text);
    // BYE and PREAUTH are allowed only untagged; a tagged answer carrying them fails.
    if (r.status != "OK" && r.status != "NO" && r.status != "BAD")
      return fail(protocolError("a tagged answer that is not OK, NO or BAD"));
    respText(r);
    return {};
  }

  // "[code args] text". A code we cannot read is left in the text: only
  // the codes we act on need their arguments, and those are plain.
  void respText(Response& r) {
    if (!atEnd() && line_[pos_] == ' ') ++pos_;
    if (!atEnd() && line_[pos_] == '[') {
      size_t start = pos_;
      // When a code cannot be parsed, everything it filled in is cleared and the position goes
      // back to the bracket, so "[BADCHARSET (UTF-8] x" stays whole in text.
      if (!code(r)) {
        r.codeName.clear();
        r.codeArgs.clear();
        pos_ = start;
      } else if (!atEnd() && line_[pos_] == ' ') {
        ++pos_;
      }
    }
    r.text = line_.substr(std::min(pos_, line_.size()));
  }

  bool code(Response& r) {
    ++pos_;
    // The name is read with inCode set, so ']' ends it, as in "[READ-ONLY]".
    auto name = atom(true);
    if (!name) return false;
    r.codeName = upperAscii(name->text);
    while (!atEnd() && line_[pos_] == ' ') {
      skipSpaces();
      if (!atEnd() && line_[pos_] == ']') break;
      // Arguments are read with inCode set, so literals are refused and ']' ends atoms and lists.
      auto v = value(1, false, true);
      if (!v) return false;
      r.codeArgs.push_back(std::move(*v));
    }
    if (atEnd() || line_[pos_] != ']') return false;
    ++pos_;
    return true;
  }

  Status rest(std::vector<Value>& out, bool fetch) {
    for (;;) {
      skipSpaces();
      if (atEnd()) return {};
      // In FETCH data every top-level token must be a parenthesised list, so "* 1 FETCH UID 3"
      // fails.
      auto v = fetch ? list(0, true) : value(0, false, false);
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
  }

  Result<Value> value(int depth, bool bodyItem, bool inCode) {
    if (atEnd()) return fail(protocolError("a value missing"));
    char c = line_[pos_];
    if (c == '(') return list(depth, false, inCode);
    if (c == '"') return quoted();
    if (c == '{') {
      if (inCode) return fail(protocolError("a literal inside a response code"));
      return literal(bodyItem);
    }
    auto a = atom(inCode);
    if (a && equalsIgnoreCase(a->text, "NIL")) return Value{};
    return a;
  }

  Result<Value> list(int depth, bool fetchTop, bool inCode = false) {
    if (atEnd() || line_[pos_] != '(') return fail(protocolError("a list expected"));
    // Depth starts at 0 for the outermost list, so kMaxDepth levels of nesting pass and one more
    // fails.
    if (depth >= kMaxDepth) return fail(protocolError("lists nested too deeply"));
    ++pos_;
    Value v;
    v.kind = Value::Kind::List;
    for (;;) {
      skipSpaces();
      if (atEnd()) return fail(protocolError("a list without its end"));
      if (line_[pos_] == ')') {
        ++pos_;
        return v;
      }
      // In the top FETCH list, names and values alternate. An odd count means the next item is the
      // value of the name just read, and only then may it take the body cap. A literal at the
      // start of the list is therefore capped as small.
      bool body = fetchTop && v.items.size() % 2 == 1 && isBodyItem(v.items.back());
      auto item = value(depth + 1, body, inCode);
      if (!item) return item;
      v.items.push_back(std::move(*item));
    }
  }

  Result<Value> quoted() {
    ++pos_;
    Value v;
    v.kind = Value::Kind::String;
    while (pos_ < line_.size()) {
      char c = line_[pos_++];
      if (c == '"') return v;
      // A backslash takes the next byte as it is, but control bytes are refused even when escaped.
      if (c == '\\') {
        if (pos_ >= line_.size()) break;
        c = line_[pos_++];
      }
      if (c == '\0' || c == '\r' || c == '\n') return fail(protocolError("a control byte in a quoted string"));
      v.text.push_back(c);
    }
    return fail(protocolError("a quoted string without its end"));
  }

  Result<Value> literal(bool bodyItem) {
    size_t close = line_.find('}', pos_);
    // The literal's bytes follow the line end, so the announcement must close its line; "{5} x"
    // fails.
    if (close == std::string::npos || close + 1 != line_.size())
      return fail(protocolError("a literal not at the end of its line"));
    std::string_view digits(line_.data() + pos_ + 1, close - pos_ - 1);
    // The non-synchronising form "{n+}" carries the same length.
    if (digits.ends_with('+')) digits.remove_suffix(1);
    auto n = parseNumber(digits);
    if (!n) return fail(protocolError("a literal without its length"));
    // All body items of a response share twice kMaxBodyLiteral, each at most kMaxBodyLiteral,
    // which is room for a header and a whole message. Other literals take at most kMaxSmallLiteral
    // from what is left of the text budget. Both caps are checked before any byte is read.
    size_t cap = bodyItem ? std::min(kMaxBodyLiteral, 2 * kMaxBodyLiteral - body_)
                          : std::min(kMaxSmallLiteral, kMaxResponseText - text_);
    if (*n > cap) return fail(protocolError("a literal of " + std::to_string(*n) + " bytes, over its cap"));
    Value v;
    v.kind = Value::Kind::String;
    // Reserving at most 1 MiB up front keeps a large announced length from allocating memory
    // before its bytes arrive.
    v.text.reserve(std::min<size_t>(*n, 1u << 20));
    if (auto st = feed_.literal(*n, v.text); !st) return fail(st.error());
    (bodyItem ? body_ : text_) += *n;
    // The rest of the logical line follows the literal's bytes; it becomes the current line, with
    // pos_ back at 0.
    if (auto st = segment(); !st) return fail(st.error());
    return v;
  }

  // Atoms, flags ("\Seen") and fetch item names, whose section may hold
  // spaces and lists ("BODY[HEADER.FIELDS (SUBJECT)]<0>").
  Result<Value> atom(bool inCode) {
    size_t start = pos_;
    while (pos_ < line_.size()) {
      unsigned char c = static_cast<unsigned char>(line_[pos_]);
      if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{') break;
      // DEL and bytes below space are refused; bytes above 0x7f pass.
      if (c < 0x20 || c == 0x7f) return fail(protocolError("a control byte in an atom"));
      if (c == ']' && inCode) break;
      // Outside a response code, '[' starts a section that runs to the next ']', spaces and
      // parentheses included, so "BODY[HEADER.FIELDS (SUBJECT)]<0>" stays one atom.
      if (c == '[' && !inCode) {
        size_t close = line_.find(']', pos_);
        if (close == std::string::npos) return fail(protocolError("a section without its end"));
        pos_ = close + 1;
        continue;
      }
      ++pos_;
    }
    // Reached when the current byte cannot start an atom, such as a stray ')' where a value should
    // be: "* SEARCH 1)" fails here.
    if (pos_ == start) return fail(protocolError("an empty atom"));
    Value v;
    v.kind = Value::Kind::Atom;
    v.text = line_.substr(start, pos_ - start);
    return v;
  }

  Feed& feed_;
  std::string line_;
  size_t pos_ = 0;
  size_t text_ = 0;  // bytes held outside body items, lines included
  size_t body_ = 0;  // bytes of body items
};

}  // namespace

// Each call gets a new Parser, so both budgets start at zero and the caps apply per response.
Result<Response> readResponse(Feed& feed) { return Parser(feed).run(); }

Result<Response> parseResponse(std::string_view bytes) {
  StringFeed feed(bytes);
  auto r = readResponse(feed);
  // Bytes left after the first response fail here, whereas readResponse leaves them for its next
  // call.
  if (r && !feed.done()) return fail(protocolError("bytes after the answer"));
  return r;
}

}  // namespace bm::mail::imap
