/*
 * Builds a command as a list of segments (our text, literals, lines sent after a continuation) and
 * cuts it into wire pieces at each point where the server's "+" must be awaited. Adjacent text
 * merges into one segment, values pick quoted or literal form by their bytes, and every copy
 * holding value bytes is wiped.
 */
#include "mail/imap/command.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace bm::mail::imap {

namespace {
// Only 0x20 to 0x7e qualify, so CR, LF, NUL, tab and high bytes force a literal; an empty value is
// quotable and becomes "".
bool quotable(std::string_view v) {
  return std::ranges::all_of(v, [](char c) { return c >= 0x20 && c <= 0x7e; });
}
}  // namespace

void wipe(std::vector<std::string>& pieces) {
  for (auto& p : pieces) OPENSSL_cleanse(p.data(), p.size());
  pieces.clear();
}

Command::~Command() {
  for (auto& s : segments_) OPENSSL_cleanse(s.bytes.data(), s.bytes.size());
}

void Command::text(std::string_view words) {
  if (!segments_.empty() && segments_.back().kind == Kind::Text) {
    segments_.back().bytes += words;
  } else {
    segments_.push_back({Kind::Text, std::string(words)});
  }
}

Command& Command::add(std::string_view words) {
  text(" ");
  text(words);
  return *this;
}

Command& Command::string(std::string_view value) {
  if (!quotable(value)) return literal(value);
  // Example: a"b\c becomes "a\"b\\c".
  std::string q = " \"";
  for (char c : value) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  text(q);
  // q held a copy of the value, so it is wiped before it goes out of scope.
  OPENSSL_cleanse(q.data(), q.size());
  return *this;
}

Command& Command::literal(std::string_view bytes) {
  text(" ");
  segments_.push_back({Kind::Literal, std::string(bytes)});
  return *this;
}

Command& Command::afterContinuation(std::string_view line) {
  segments_.push_back({Kind::Line, std::string(line)});
  return *this;
}

bool Command::hasContinuation() const {
  return std::ranges::any_of(segments_, [](const Segment& s) { return s.kind == Kind::Line; });
}

// Example: LOGIN, literal a<tab>b, then "x" gives "A1 LOGIN {3}\r\n" and the rest as a second
// piece; with LITERAL+ it is one piece with {3+}.
std::vector<std::string> Command::pieces(std::string_view tag, bool literalPlus) const {
  std::vector<std::string> out;
  std::string cur = std::string(tag) + " ";
  for (const auto& s : segments_) {
    switch (s.kind) {
      case Kind::Text:
        cur += s.bytes;
        break;
      case Kind::Literal:
        cur += "{" + std::to_string(s.bytes.size()) + (literalPlus ? "+}\r\n" : "}\r\n");
        // Cutting after the header is what makes the caller wait for "+".
        if (!literalPlus) out.push_back(std::exchange(cur, {}));
        cur += s.bytes;
        break;
      case Kind::Line:
        cur += "\r\n";
        out.push_back(std::exchange(cur, {}));
        cur = s.bytes;
        break;
    }
  }
  // The last piece always ends with CRLF, even when the command ends in a literal.
  cur += "\r\n";
  out.push_back(std::move(cur));
  return out;
}

}  // namespace bm::mail::imap
