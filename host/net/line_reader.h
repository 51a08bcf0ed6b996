#pragma once
// Buffered reading of a line protocol over a ByteStream: lines ending in
// LF (a CR before it dropped) and exact byte counts for literals. Every read
// has a cap, so a server cannot make us hold more than the caller allows.

#include <string>

#include "base/error.h"
#include "net/stream.h"

namespace bm::net {

// Code of the error for a line over its cap; the stream is then out of step
// and must be dropped.
inline constexpr std::string_view lineTooLongCode = "line_too_long";

class LineReader {
 public:
  explicit LineReader(ByteStream& s) : s_(s) {}

  // The next line without its CR LF (or bare LF). A line longer than
  // maxBytes fails with lineTooLongCode without reading on.
  Result<std::string> readLine(size_t maxBytes);
  // Appends exactly n bytes to `out`.
  Status readExact(size_t n, std::string& out);
  // Forgets buffered bytes: after STARTTLS nothing sent before the
  // handshake may be read as an answer.
  void discard() { buf_.clear(); pos_ = 0; }
  size_t buffered() const { return buf_.size() - pos_; }

 private:
  Status fill();
  ByteStream& s_;
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace bm::net
