#pragma once
// An HTML tokenizer for turning mail bodies into text. Sender HTML is
// hostile and often broken, so this follows the browser tokenizer's rules
// for the states a text converter needs (data, tags and attributes,
// comments, bogus comments, doctype, raw text, RCDATA, plaintext, character
// references with the full named table) and builds no tree. It never fails,
// and it reads every byte a bounded number of times: a character reference
// looks ahead at most 33 bytes, everything else moves forward.
//
// Choices beyond the browser's: a self-closing <script/> or <title/> does
// not enter raw text (a converter that ignores it must not swallow the rest
// of the mail either); script data has no escape states (text runs to the
// first "</script"); a tag cut off by the end of input is dropped.

#include <string>
#include <string_view>
#include <vector>

namespace bm::mail::html {

struct Attr {
  std::string name;   // lower-cased
  std::string value;  // character references decoded
};

struct Token {
  enum class Kind { Text, StartTag, EndTag, Comment, Doctype };
  Kind kind = Kind::Text;
  std::string_view name;     // tags: the lower-cased name
  std::vector<Attr> attrs;   // start tags: every attribute, duplicates kept in order
  bool selfClosing = false;  // start tags ending in "/>"
  std::string_view text;     // text: decoded, line breaks as LF
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void token(const Token& t) = 0;
};

// Feeds every token of the input, in order, to the sink. Consecutive text
// is delivered as one token.
void tokenize(std::string_view input, TokenSink& sink);

// Decodes the character reference at input[pos] (which is '&'), appending
// its text to out and returning the position after it. inAttribute applies
// the attribute rule: a legacy name without ";" followed by a letter, digit
// or "=" stays literal.
size_t decodeReference(std::string_view input, size_t pos, bool inAttribute, std::string& out);

}  // namespace bm::mail::html
