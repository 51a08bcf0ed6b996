/*
 * Turns HTML into a stream of tokens for a text converter in one forward pass over the input.
 * Tokenizer::run looks at each byte: '&' goes to decodeReference, '<' to markup, and anything else
 * to appendText. Text collects in text_ and reaches the sink as one Text token only when a tag,
 * comment or doctype, or the end of input, calls flush. After a start tag whose name selects raw
 * text, RCDATA or plaintext, special() copies the body as text up to the matching closing tag
 * without looking for markup. Named references are found by binary search in kEntities; numeric
 * ones become code points written as UTF-8.
 */
#include "mail/html_tokens.h"

#include "mail/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace bm::mail::html {
namespace {

// A name as it follows '&' (a name may end in ';', which then counts as terminated) and the text
// it decodes to.
struct Entity {
  std::string_view name;
  std::string_view value;
};

constexpr Entity kEntities[] = {
#include "mail/html_entities.inc"
};
// Caps the alphanumeric run read after '&', so one reference looks at a bounded number of bytes;
// the ';' is added only when the run stays under this cap.
constexpr size_t kLongestName = 32;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// std::lower_bound needs kEntities sorted ascending by name in string_view order, or lookups miss.
// Only an exact match is returned; otherwise the result is null.
const Entity* findEntity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const Entity& e, std::string_view n) { return e.name < n; });
  return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

// Numeric references to the C1 range mean what Windows-1252 puts there.
uint32_t numericValue(uint32_t cp) {
  // Zero, values past U+10FFFF and surrogate halves all decode to U+FFFD.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  if (cp >= 0x80 && cp <= 0x9F) return windows1252(static_cast<uint8_t>(cp));
  return cp;
}

// pos is at '&' and pos+1 is '#'. Example: "&#x41;" reads hex digits 4 and 1 into 0x41, consumes
// the ';', appends "A" and returns pos+6.
size_t decodeNumeric(std::string_view in, size_t pos, std::string& out) {
  size_t p = pos + 2;  // after "&#"
  bool hex = p < in.size() && (in[p] == 'x' || in[p] == 'X');
  if (hex) ++p;
  size_t digits = p;
  uint32_t value = 0;
  for (; p < in.size() && (hex ? isHex(in[p]) : isDigit(in[p])); ++p) {
    // A digit's value, or for hex a letter taken in lower case minus 'a' plus 10, so 'F' gives 15.
    uint32_t d = isDigit(in[p]) ? in[p] - '0' : lower(in[p]) - 'a' + 10;
    // Past the last code point the value only has to stay out of range.
    value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + d;
  }
  // No digits, as in "&#;" or "&#xg": only '&' is written and scanning resumes at pos+1, so the
  // rest is read again as ordinary text.
  if (p == digits) {
    out += '&';
    return pos + 1;
  }
  // The closing ';' is optional and consumed only when present.
  if (p < in.size() && in[p] == ';') ++p;
  appendUtf8(out, numericValue(value));
  return p;
}

}  // namespace

// Takes the longest alphanumeric run plus a directly following ';', then tries ever shorter
// prefixes until one is in the table. Example: for "&ampx" it tries "ampx", then "amp"; if "amp"
// is an entry its text is appended and the returned position leaves "x" as text.
size_t decodeReference(std::string_view in, size_t pos, bool inAttribute, std::string& out) {
  size_t next = pos + 1;
  if (next < in.size() && in[next] == '#') return decodeNumeric(in, pos, out);
  size_t run = 0;
  while (next + run < in.size() && run < kLongestName && isAlnum(in[next + run])) ++run;
  if (run < kLongestName && next + run < in.size() && in[next + run] == ';') ++run;
  for (size_t len = run; len > 0; --len) {
    const Entity* e = findEntity(in.substr(next, len));
    if (!e) continue;
    size_t after = next + len;
    bool terminated = e->name.back() == ';';
    // In an attribute, an unterminated match followed by a letter, digit or '=' stops the search
    // (break, not continue), so no shorter name is tried and the '&' stays literal: with
    // "&copy=2", "&copy" is kept as written.
    if (inAttribute && !terminated && after < in.size() &&
        (isAlnum(in[after]) || in[after] == '=')) {
      break;
    }
    out += e->value;
    return after;
  }
  // Nothing matched: only '&' is written; the name follows as plain text on the next pass.
  out += '&';
  return pos + 1;
}

namespace {

enum class Content { Data, RawText, RcData, PlainText };

// Compares exact lower-case names; tag() lower-cases name_ before calling this.
Content contentOf(std::string_view tag) {
  static constexpr std::string_view kRaw[] = {"script", "style", "xmp", "iframe",
                                              "noembed", "noframes", "noscript"};
  for (auto r : kRaw) {
    if (tag == r) return Content::RawText;
  }
  if (tag == "title" || tag == "textarea") return Content::RcData;
  if (tag == "plaintext") return Content::PlainText;
  return Content::Data;
}

class Tokenizer {
 public:
  Tokenizer(std::string_view in, TokenSink& sink) : in_(in), sink_(sink) {}

  // Every branch moves pos_ forward, so the loop ends at the end of input.
  void run() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '&') {
        // Decoded references go straight into text_, so they join the text around them in one
        // token.
        pos_ = decodeReference(in_, pos_, false, text_);
      } else if (c == '<') {
        markup();
      } else {
        size_t end = in_.find_first_of("<&", pos_);
        if (end == std::string_view::npos) end = in_.size();
        appendText(in_.substr(pos_, end - pos_));
        pos_ = end;
      }
    }
    // Emits text left over at the end of input.
    flush();
  }

 private:
  // Line breaks reach the converter as LF only, as in a browser.
  void appendText(std::string_view s) {
    // Both CRLF and a lone CR become one LF: "a\r\nb\rc" gives "a\nb\nc".
    while (!s.empty()) {
      size_t cr = s.find('\r');
      text_.append(s.substr(0, cr));
      if (cr == std::string_view::npos) return;
      text_ += '\n';
      s.remove_prefix(cr + 1);
      if (s.starts_with('\n')) s.remove_prefix(1);
    }
  }

  // RCDATA bodies (title, textarea): references are decoded and line breaks normalised in the text
  // between them.
  void appendDecoded(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      size_t amp = s.find('&', i);
      if (amp == std::string_view::npos) amp = s.size();
      appendText(s.substr(i, amp - i));
      if (amp == s.size()) break;
      i = decodeReference(s, amp, false, text_);
    }
  }

  // t.text views text_, so a sink that keeps the text must copy it before text_.clear() runs.
  void flush() {
    if (text_.empty()) return;
    Token t;
    t.text = text_;
    sink_.token(t);
    text_.clear();
  }

  // Pending text goes out first so tokens stay in input order.
  void emitSimple(Token::Kind kind) {
    flush();
    Token t;
    t.kind = kind;
    sink_.token(t);
  }

  // Past the end peek gives '\0'; more(k) tells that apart from a real NUL in the input.
  char peek(size_t k) const { return pos_ + k < in_.size() ? in_[pos_ + k] : '\0'; }
  bool more(size_t k) const { return pos_ + k < in_.size(); }

  // "<a" opens a start tag, "</a" an end tag, "</>" is dropped, "<!" is a declaration, "<?" or
  // "</" before a non-letter is a bogus comment, and any other "<" is text.
  void markup() {
    char n = peek(1);
    if (isAlpha(n)) return tag(false);
    if (n == '/' && isAlpha(peek(2))) return tag(true);
    if (n == '/' && peek(2) == '>' && more(2)) {
      pos_ += 3;  // "</>" is dropped
      return;
    }
    if (n == '!') return declaration();
    if ((n == '/' && more(2)) || n == '?') return bogusComment(pos_ + 1);
    appendText("<");  // "<" that starts nothing, or "</" at the end
    ++pos_;
    // A "</" at the very end of input is kept as text, both bytes.
    if (n == '/' && !more(2)) {
      appendText("/");
      ++pos_;
    }
  }

  void declaration() {
    // rest starts after "<!"; a comment's body starts after "<!--", hence pos_ + 4.
    std::string_view rest = in_.substr(pos_ + 2);
    if (rest.starts_with("--")) return comment(pos_ + 4);
    // The doctype word is matched without regard to case; its content is not kept, only a Doctype
    // token is emitted.
    bool doctype = rest.size() >= 7 && equalsLower(rest.substr(0, 7), "doctype");
    bogusComment(pos_ + 2, doctype ? Token::Kind::Doctype : Token::Kind::Comment);
  }

  // Anything up to the next ">" (or the end) is one ignored token.
  void bogusComment(size_t from, Token::Kind kind = Token::Kind::Comment) {
    // Without a '>' the token swallows the rest of the input.
    size_t end = in_.find('>', from);
    pos_ = end == std::string_view::npos ? in_.size() : end + 1;
    emitSimple(kind);
  }

  // from is just past "<!--". A comment ends at "-->" or "--!>"; with neither it runs to the end
  // of input.
  void comment(size_t from) {
    // "<!-->" and "<!--->" close at once.
    if (from < in_.size() && in_[from] == '>') {
      pos_ = from + 1;
    } else if (from + 1 < in_.size() && in_[from] == '-' && in_[from + 1] == '>') {
      pos_ = from + 2;
    } else {
      size_t end = from;
      pos_ = in_.size();
      while ((end = in_.find("--", end)) != std::string_view::npos) {
        size_t k = end + 2;
        if (k < in_.size() && in_[k] == '>') {
          pos_ = k + 1;
          break;
        }
        if (k + 1 < in_.size() && in_[k] == '!' && in_[k + 1] == '>') {
          pos_ = k + 2;
          break;
        }
        // Resuming one byte back lets the second and third dash of "--->" form the next "--",
        // which then sees the '>'.
        end = k - 1;  // "--->" closes too
      }
    }
    emitSimple(Token::Kind::Comment);
  }

  // lowerWord must be lower case and at least as long as s, since lowerWord[i] is read unchecked.
  static bool equalsLower(std::string_view s, std::string_view lowerWord) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (lower(s[i]) != lowerWord[i]) return false;
    }
    return true;
  }

  void skipSpace() {
    while (pos_ < in_.size() && isTagSpace(in_[pos_])) ++pos_;
  }

  // Reads an attribute value at pos_; false when the input ends inside it.
  bool attrValue(std::string& value) {
    // Needs pos_ < in_.size(). An unquoted value stops only at white space or '>', so in "<a
    // b=c/>" the value is "c/" and the tag does not count as self-closing.
    char q = in_[pos_];
    if (q == '"' || q == '\'') {
      size_t end = in_.find(q, pos_ + 1);
      if (end == std::string_view::npos) return false;
      decodeAttr(in_.substr(pos_ + 1, end - pos_ - 1), value);
      pos_ = end + 1;
      return true;
    }
    size_t end = pos_;
    while (end < in_.size() && !isTagSpace(in_[end]) && in_[end] != '>') ++end;
    decodeAttr(in_.substr(pos_, end - pos_), value);
    pos_ = end;
    return true;
  }

  // Like appendDecoded but with the attribute rule and without line-break normalisation.
  static void decodeAttr(std::string_view s, std::string& out) {
    for (size_t i = 0; i < s.size();) {
      size_t amp = s.find('&', i);
      if (amp == std::string_view::npos) amp = s.size();
      out.append(s.substr(i, amp - i));
      if (amp == s.size()) break;
      i = decodeReference(s, amp, true, out);
    }
  }

  // Attributes and the tag's end; false when the input ends first (the tag
  // is then dropped, as a browser does).
  bool attributes(Token& t) {
    // A '/' not directly followed by '>' is skipped. An attribute without '=', or with '='
    // directly before '>', gets an empty value. Duplicate names are all kept, in order.
    while (true) {
      skipSpace();
      if (pos_ >= in_.size()) return false;
      char c = in_[pos_];
      if (c == '>') {
        ++pos_;
        return true;
      }
      if (c == '/') {
        ++pos_;
        if (peek(0) == '>' && more(0)) {
          t.selfClosing = true;
          ++pos_;
          return true;
        }
        continue;
      }
      Attr a;
      size_t start = pos_++;  // a leading "=" belongs to the name
      while (pos_ < in_.size() && !isTagSpace(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>' &&
             in_[pos_] != '=') {
        ++pos_;
      }
      a.name.reserve(pos_ - start);
      for (size_t i = start; i < pos_; ++i) a.name += lower(in_[i]);
      skipSpace();
      if (pos_ < in_.size() && in_[pos_] == '=') {
        ++pos_;
        skipSpace();
        // Input ending right after '=' drops the whole tag.
        if (pos_ >= in_.size()) return false;
        if (in_[pos_] != '>' && !attrValue(a.value)) return false;
      }
      t.attrs.push_back(std::move(a));
    }
  }

  // The first name byte is a letter (markup checked it), so the name is never empty.
  void tag(bool end) {
    size_t start = pos_ + (end ? 2 : 1);
    size_t p = start;
    while (p < in_.size() && !isTagSpace(in_[p]) && in_[p] != '/' && in_[p] != '>') ++p;
    name_.clear();
    for (size_t i = start; i < p; ++i) name_ += lower(in_[i]);
    pos_ = p;
    Token t;
    t.kind = end ? Token::Kind::EndTag : Token::Kind::StartTag;
    if (!attributes(t)) {
      // A tag cut off by the end of input is dropped; run's final flush still emits the text
      // before it.
      pos_ = in_.size();
      return;
    }
    flush();
    // t.name views name_, valid only during the sink call; the next tag overwrites name_.
    t.name = name_;
    // End-tag attributes are parsed only to find the tag's end, then discarded.
    if (end) {
      t.attrs.clear();
      t.selfClosing = false;
    }
    sink_.token(t);
    // A self-closing start tag never enters raw text or RCDATA.
    if (!end && !t.selfClosing) special(contentOf(name_));
  }

  // Raw text, RCDATA and plaintext after their start tag.
  void special(Content kind) {
    if (kind == Content::Data) return;
    // With no closing tag the body runs to the end of input. The closing tag itself is later read
    // by run as an ordinary end tag.
    size_t end = kind == Content::PlainText ? in_.size() : closingTag(name_);
    std::string_view body = in_.substr(pos_, end - pos_);
    if (kind == Content::RcData) appendDecoded(body);
    else appendText(body);
    pos_ = end;
  }

  // Position of the first "</name" followed by white space, "/" or ">".
  size_t closingTag(std::string_view name) const {
    size_t p = pos_;
    while ((p = in_.find("</", p)) != std::string_view::npos) {
      size_t after = p + 2 + name.size();
      if (after < in_.size() && equalsLower(in_.substr(p + 2, name.size()), name) &&
          (isTagSpace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        return p;
      }
      p += 2;
    }
    return in_.size();
  }

  std::string_view in_;
  TokenSink& sink_;
  size_t pos_ = 0;
  // Text waiting for the next flush.
  std::string text_;
  // Name of the latest tag; backs Token::name during the sink call and selects special content.
  std::string name_;
};

}  // namespace

// A fresh Tokenizer per call, so no state carries over between inputs.
void tokenize(std::string_view input, TokenSink& sink) { Tokenizer(input, sink).run(); }

}  // namespace bm::mail::html
