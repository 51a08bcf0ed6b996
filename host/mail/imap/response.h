#pragma once
// Reading IMAP server answers: one response at a time, literals included,
// under caps that bound what a server can make us hold. The parser works on
// a Feed (lines and exact byte counts), so tables and the fuzzer drive it
// from plain strings and the client drives it from the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/line_reader.h"

namespace bm::mail::imap {

// Error codes of this client. Transport failures keep the stream's own
// codes (net::streamFailureOf finds them).
namespace errcode {
inline constexpr std::string_view no = "imap_no";    // the server refused (its text is the message)
inline constexpr std::string_view bad = "imap_bad";  // the server called our command bad
// The server's answer cannot be read (garbage, over a cap, out of step, too
// deeply nested); the connection must be dropped.
inline constexpr std::string_view protocol = "imap_protocol";
}  // namespace errcode

// Caps. A body item may carry a whole message up to the size the engine
// still opens plus the one byte that tells it the message is too large.
inline constexpr size_t kMaxBodyLiteral = 52'428'801;
// Everything else of one response (its lines and its other literals).
inline constexpr size_t kMaxResponseText = 1u << 20;
inline constexpr size_t kMaxSmallLiteral = 64u << 10;
inline constexpr int kMaxDepth = 64;

struct Value {
  enum class Kind { Atom, String, Nil, List };
  Kind kind = Kind::Nil;
  std::string text;           // atom or string bytes
  std::vector<Value> items;   // list members

  bool isList() const { return kind == Kind::List; }
  bool isNil() const { return kind == Kind::Nil; }
  // The bytes of an atom or string; nullopt for NIL and lists.
  std::optional<std::string_view> str() const;
  // An atom of decimal digits that fits 64 bits.
  std::optional<uint64_t> number() const;
  // Atom or string equal to `word` without regard to ASCII case.
  bool is(std::string_view word) const;
};

struct Response {
  enum class Kind { Untagged, Tagged, Continuation };
  Kind kind = Kind::Untagged;
  std::string tag;
  // OK, NO, BAD, BYE or PREAUTH (upper case) for a status answer; empty for
  // untagged data.
  std::string status;
  std::string codeName;          // the response code's name, upper case ("UIDVALIDITY")
  std::vector<Value> codeArgs;   // what follows the name inside the brackets
  std::string text;              // free text of a status answer or continuation
  std::optional<uint32_t> number;  // "* 12 EXISTS"
  std::string name;                // untagged data name, upper case ("FETCH", "LIST")
  std::vector<Value> data;         // the tokens after the name
};

// Where the parser gets its bytes from.
class Feed {
 public:
  virtual ~Feed() = default;
  // The next line without its line end; over maxBytes is a protocol error.
  virtual Result<std::string> line(size_t maxBytes) = 0;
  virtual Status literal(size_t n, std::string& out) = 0;
};

// A feed over the connection. Stream failures pass through as they are.
class StreamFeed final : public Feed {
 public:
  explicit StreamFeed(net::LineReader& r) : r_(r) {}
  Result<std::string> line(size_t maxBytes) override;
  Status literal(size_t n, std::string& out) override;

 private:
  net::LineReader& r_;
};

// A feed over bytes in memory; running out is a protocol error.
class StringFeed final : public Feed {
 public:
  explicit StringFeed(std::string_view bytes) : rest_(bytes) {}
  Result<std::string> line(size_t maxBytes) override;
  Status literal(size_t n, std::string& out) override;
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Reads the next whole response from the feed.
Result<Response> readResponse(Feed& feed);
// One response from bytes (tables and fuzzing); bytes left over are an error.
Result<Response> parseResponse(std::string_view bytes);

Error protocolError(std::string_view what);

}  // namespace bm::mail::imap
