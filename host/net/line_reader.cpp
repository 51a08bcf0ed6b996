/*
 * Buffers bytes from a ByteStream and hands them out as capped lines or exact byte counts. buf_
 * keeps what was read and pos_ marks the first unread byte. Both read methods consume from pos_
 * and call fill() only when the buffered bytes cannot answer them.
 */
#include "net/line_reader.h"

#include <algorithm>
#include <array>

namespace bm::net {

Status LineReader::fill() {
  // Reclaims consumed bytes: all of them when nothing is unread, or the consumed prefix once it
  // passes 64 KiB and outweighs the rest.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > (64u << 10) && pos_ * 2 > buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::array<char, 16384> chunk{};
  auto n = s_.readSome(chunk);
  if (!n) return std::unexpected(n.error());
  buf_.append(chunk.data(), *n);
  return {};
}

Result<std::string> LineReader::readLine(size_t maxBytes) {
  // Counted from pos_: fill() may move the unread bytes to the front.
  size_t scanned = 0;
  for (;;) {
    auto lf = buf_.find('\n', pos_ + scanned);
    if (lf != std::string::npos) {
      size_t end = lf;
      if (end > pos_ && buf_[end - 1] == '\r') --end;
      if (end - pos_ > maxBytes) break;
      std::string line = buf_.substr(pos_, end - pos_);
      pos_ = lf + 1;
      return line;
    }
    scanned = buf_.size() - pos_;
    // One more byte may be the CR of the CR LF.
    if (scanned > maxBytes + 1) break;
    if (auto st = fill(); !st) return std::unexpected(st.error());
  }
  return fail(lineTooLongCode, "the server sent a line longer than " +
                                   std::to_string(maxBytes) + " bytes");
}

Status LineReader::readExact(size_t n, std::string& out) {
  while (n > 0) {
    if (pos_ == buf_.size()) {
      if (auto st = fill(); !st) return st;
    }
    size_t take = std::min(n, buf_.size() - pos_);
    out.append(buf_, pos_, take);
    pos_ += take;
    n -= take;
  }
  return {};
}

}  // namespace bm::net
