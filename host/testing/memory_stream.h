#pragma once
// An in-memory ByteStream for protocol tests: the server's side is a list
// of chunks handed out one read at a time (so a test decides where reads
// split), and everything the client writes is kept for inspection.

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "net/stream.h"

namespace bm::testing {

class MemoryStream final : public net::ByteStream {
 public:
  // Server bytes, each chunk returned by its own read (at most buf.size()).
  void serve(std::string chunk) { chunks_.push_back(std::move(chunk)); }
  // After the chunks run out: this failure (default: end of stream).
  void thenFail(net::StreamFailure f) { end_ = f; }

  Result<size_t> readSome(std::span<char> buf) override {
    while (!chunks_.empty() && chunks_.front().empty()) chunks_.pop_front();
    if (chunks_.empty()) return std::unexpected(net::streamError(end_, "memory stream ended"));
    auto& c = chunks_.front();
    size_t n = std::min(buf.size(), c.size());
    c.copy(buf.data(), n);
    c.erase(0, n);
    return n;
  }
  Status writeAll(std::string_view bytes) override {
    if (writeFailure_) return std::unexpected(net::streamError(*writeFailure_, "write refused"));
    written += bytes;
    return {};
  }
  Status startTls() override {
    ++upgrades;
    tls_ = true;
    return {};
  }
  bool encrypted() const override { return tls_; }
  void failWrites(net::StreamFailure f) { writeFailure_ = f; }
  void setEncrypted(bool on) { tls_ = on; }

  std::string written;
  int upgrades = 0;

 private:
  std::deque<std::string> chunks_;
  net::StreamFailure end_ = net::StreamFailure::Closed;
  std::optional<net::StreamFailure> writeFailure_;
  bool tls_ = false;
};

}  // namespace bm::testing
