#pragma once
// One HTTP/1.1 transfer with libcurl, driven on the calling thread: an easy
// handle inside a private multi handle, polled in short ticks so that the
// caller's cancellation and deadline stop it promptly. No signals, no
// exceptions, redirects never followed. A Transfer may be used again for
// the next request to the same host; its multi handle keeps the connection.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"

typedef void CURL;
typedef void CURLM;

namespace bm::osm {

struct TransferOptions {
  std::string url;
  bool post = false;
  std::string body;                  // sent when post
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes one of curl's own
  int64_t maxBytes = 0;              // body bytes kept; one more sets `over` and stops
  std::optional<std::chrono::steady_clock::time_point> deadline;  // besides the context's
  std::chrono::milliseconds connectTimeout{20000};                // name, TCP and TLS together
  std::chrono::milliseconds headerTimeout{100000};                // from the start to the headers
  std::string caFile;                                             // empty: the system's roots
  // The environment's proxy: https_proxy or HTTPS_PROXY for https, ALL_PROXY,
  // no_proxy; for plain http libcurl reads only the lower-case http_proxy.
  // false: never a proxy, whatever the environment says.
  bool envProxy = true;
  long keepAliveSecs = 30;
  long maxConnAgeSecs = 60;
};

enum class Stop {
  None,       // curl finished on its own (see `code`)
  Cancelled,  // the context was cancelled
  Deadline,   // the context's or the option's deadline passed
  Headers,    // no response headers within headerTimeout
};

struct TransferResult {
  long status = 0;      // final response's status; 0 if no headers arrived
  bool headersDone = false;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response
  std::string body;
  bool over = false;  // the body went past maxBytes
  int code = 0;       // CURLcode
  long osErrno = 0;
  Stop stop = Stop::None;
  std::string curlMessage;

  bool ok() const { return code == 0 && stop == Stop::None && !over; }
  // First header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

class Transfer {
 public:
  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  bool valid() const { return easy_ && multi_; }
  TransferResult perform(const Context& ctx, const TransferOptions& o);
  // Ends the current poll at once (any thread).
  void wake();

 private:
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
};

}  // namespace bm::osm
