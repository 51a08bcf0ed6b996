#pragma once
// The floor of the mail list figures: the same IMAP commands the engine
// sends, over the same stream and TLS library, each read to its tagged
// answer without looking at what came before it. What the engine spends
// beyond this is its own parsing, caching and bookkeeping.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/stream.h"

namespace bm::bench {

class RawImap {
 public:
  // Dials, reads the greeting and signs in with LOGIN.
  static Result<std::unique_ptr<RawImap>> open(const net::DialOptions& o, std::string_view user,
                                               std::string_view password);
  ~RawImap();
  RawImap(const RawImap&) = delete;
  RawImap& operator=(const RawImap&) = delete;

  // Sends one command (without tag and line end) and reads up to its
  // tagged answer, which must be OK; the bytes the answer took.
  Result<size_t> run(std::string_view command);
  void logout();

 private:
  explicit RawImap(std::unique_ptr<net::Stream> s) : stream_(std::move(s)) {}
  Result<size_t> send(std::string line, const std::string& tag);
  Result<size_t> readTo(const std::string& tag);

  std::unique_ptr<net::Stream> stream_;
  int next_ = 1;
};

}  // namespace bm::bench
