/*
 * Serializes and parses JSON through nlohmann, and checks raw text against the strict JSON grammar
 * without building a value. The checker is a single forward pass: `run` moves one pointer from
 * start to end and keeps open brackets on an explicit stack instead of recursing. Helpers consume
 * one key, scalar, number or string each, advance the pointer, and return false at the first
 * malformed byte. Bytes of multi-byte characters inside strings are checked one sequence at a time
 * with `isValidUtf8`.
 */
#include "base/json.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/utf8.h"

namespace bm {

std::string dumpJson(const Json& j, int indent) {
  // With indent -1 the output is compact; `false` keeps non-ASCII characters as raw UTF-8, and the
  // replace handler writes U+FFFD for invalid bytes instead of throwing.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dumpJson(const OrderedJson& j, int indent) {
  return j.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<Json> parseJson(std::string_view text) {
  // With exceptions off, a parse error yields a discarded value, which is mapped to nullopt.
  auto j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

namespace {

// Marks the bytes a string may hold with no further check: 0x20 to 0x7F except quote and
// backslash. Any other byte stops the fast scan in `string()`.
constexpr std::array<bool, 256> plainStringBytes() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}
constexpr auto kPlain = plainStringBytes();

class Validator {
 public:
  explicit Validator(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

  // Trace of "[1,{}]": '[' is pushed, 1 is a scalar, ',' breaks to read a value, "{}" is consumed
  // as empty, ']' matches and pops, and the empty stack at the end returns true.
  bool run() {
    // Each open container pushes '[' or '{'; after a value we look at the top
    // to know whether a ',' or a closing bracket may follow.
    std::vector<char> stack;
    skipWs();
    for (;;) {
      // Expect a value.
      if (p_ == end_) return false;
      char c = *p_;
      if (c == '[' || c == '{') {
        ++p_;
        skipWs();
        if (p_ == end_) return false;
        // An empty container is consumed at once and never pushed, since no element or key
        // follows.
        if ((c == '[' && *p_ == ']') || (c == '{' && *p_ == '}')) {
          ++p_;
        } else {
          stack.push_back(c);
          // An object's first member needs a key; `key()` leaves p_ at the value, which the loop
          // then reads.
          if (c == '{' && !key()) return false;
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: close containers or move to the next element.
      for (;;) {
        skipWs();
        // At top level, only white space may follow, so "{} {}" fails here.
        if (stack.empty()) return p_ == end_;
        if (p_ == end_) return false;
        char top = stack.back();
        if (*p_ == ',') {
          ++p_;
          skipWs();
          // "{\"a\":1,}" fails because `key()` sees '}'. In "[1,]" the ']' is later read as a
          // value, and `number()` rejects it.
          if (top == '{' && !key()) return false;
          break;
        }
        // `continue` lets several closing brackets follow in a row; a mismatched one, as in
        // "{\"a\":[}]", falls through to false.
        if ((top == '[' && *p_ == ']') || (top == '{' && *p_ == '}')) {
          ++p_;
          stack.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  const char* p_;
  const char* end_;

  void skipWs() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A member name and its colon, leaving p_ at the value.
  bool key() {
    if (p_ == end_ || *p_ != '"' || !string()) return false;
    skipWs();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skipWs();
    return true;
  }

  bool scalar() {
    // `run` calls this only when p_ is not at end_. Any other first byte goes to `number()`, which
    // rejects what does not start with '-' or a digit.
    switch (*p_) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view w) {
    // The length check comes first, so "tru" near the end never reads past end_.
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ != end_ && isDigit(*p_)) ++p_;
    return true;
  }

  // A leading zero stands alone. For "[01]", '0' is consumed, '1' is neither '.' nor 'e', and the
  // after-value loop then rejects '1'. "1." and "1e" fail because `digits()` requires at least one
  // digit.
  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  static bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool string() {
    ++p_;  // opening quote
    for (;;) {
      while (p_ != end_ && kPlain[static_cast<uint8_t>(*p_)]) ++p_;
      if (p_ == end_) return false;
      uint8_t c = static_cast<uint8_t>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return false;
        char e = *p_++;
        if (e == 'u') {
          if (end_ - p_ < 4) return false;
          for (int i = 0; i < 4; ++i)
            if (!isHex(p_[i])) return false;
          p_ += 4;
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                   e != 'r' && e != 't') {
          return false;
        }
        continue;
      }
      // A raw control byte such as a literal tab is refused; it must be escaped.
      if (c < 0x20) return false;
      // A multi-byte character: validate just this sequence.
      size_t room = static_cast<size_t>(end_ - p_);
      // The length comes from the lead byte. A stray continuation byte also gets 2, and
      // `isValidUtf8` then rejects it. For a lone C3 byte before the quote, the quote is not a
      // continuation byte, so the check fails.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (n > room || !isValidUtf8(std::string_view(p_, n))) return false;
      p_ += n;
    }
  }
};

}  // namespace

bool isValidJson(std::string_view text) { return Validator(text).run(); }

}  // namespace bm
