#pragma once
// One HTTP/1.1 transfer with libcurl, driven on the calling thread: an easy
// handle inside a private multi handle, polled in short ticks so that the
// caller's cancellation and deadline stop it promptly. No signals, no
// exceptions, redirects never followed (callers that follow them run their
// own loop with their own rules). A Transfer may be used again for the next
// request to the same host; unless `reuse` is off, its multi handle keeps the
// connection.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"

typedef void CURL;
typedef void CURLM;
typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

namespace bm::net {

using std::chrono::milliseconds;

struct TransferOptions {
  std::string url;
  bool post = false;
  std::string body;                  // sent when post
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes one of curl's own
  int64_t maxBytes = 0;              // body bytes kept; one more sets `over` and stops
  std::optional<std::chrono::steady_clock::time_point> deadline;  // besides the context's
  milliseconds connectTimeout{20000};                             // name, TCP and TLS together
  milliseconds headerTimeout{100000};                             // from the start to the headers
  std::string caFile;                                             // empty: the system's roots
  // The environment's proxy: https_proxy or HTTPS_PROXY for https, ALL_PROXY,
  // no_proxy; for plain http libcurl reads only the lower-case http_proxy.
  // false: never a proxy, whatever the environment says.
  bool envProxy = true;
  long keepAliveSecs = 30;
  long maxConnAgeSecs = 60;
  std::string acceptEncoding = "gzip";  // empty: ask for none
  size_t maxHeaderBytes = 1 << 20;      // answers with more header bytes fail

  // --- For fetches of addresses nobody vouches for ----------------------
  // "host:port:addr,addr" entries: the names are dialled at these addresses
  // only, so the caller's own lookup is what gets connected.
  std::vector<std::string> resolve;
  // Asked for every address about to be dialled, before any packet is sent;
  // false refuses that connection attempt and marks the result `blocked`.
  std::function<bool(const sockaddr*, socklen_t)> dialAllowed;
  bool reuse = true;  // false: a fresh connection, closed afterwards, no TCP keep-alive
  bool verify = true;
  std::string caPem;  // trusted roots as PEM text, replacing the system's
  // Trusted roots loaded once and shared by every connection that names
  // them, replacing caPem, caFile and the system's: reading a whole root
  // bundle again for each connection costs more than the rest of a fetch.
  std::shared_ptr<X509_STORE> roots;
  // TLS 1.0 and the weak parameters that small old servers still need.
  bool legacyTls = false;
  // Separate phase limits inside connectTimeout: the TCP connect itself
  // (connectTimeout) and the TLS handshake after it.
  std::optional<milliseconds> tlsTimeout;
  // From the request going out to the end of the response headers.
  std::optional<milliseconds> responseTimeout;
  // A redirect answer (301, 302, 303, 307, 308 with a Location) ends at its
  // headers: a caller that follows it has no use for its body, and a slow
  // one must not eat the time the target needs.
  bool redirectHeadersOnly = false;
};

enum class Stop {
  None,       // curl finished on its own (see `failure`)
  Cancelled,  // the context was cancelled
  Deadline,   // the context's or the option's deadline passed
  Headers,    // no response headers within headerTimeout or responseTimeout
  Connect,    // the TCP connect or the TLS handshake took too long
};

// Why a transfer gave no whole answer, decided once from curl's outcome so
// that no caller reads curl's own codes. Each caller turns it into its own
// words; the kinds are fine enough for all of them.
enum class Failure {
  None,             // a whole answer, or one cut at a followed redirect's headers
  Cancelled,        // the context was cancelled
  Deadline,         // the context's or the option's deadline passed
  SlowConnect,      // the TCP connect or the TLS handshake ran past its own limit
  SlowHeaders,      // no response headers within their limit
  TimedOut,         // curl's own connect limit
  Resolve,          // the name could not be looked up
  Refused,          // the server refused the connection
  Blocked,          // dialAllowed refused every address tried
  Certificate,      // the chain or the name did not verify
  Tls,              // the TLS layer gave up by itself (handshake or record failure)
  HeadersTooLarge,  // the headers went past maxHeaderBytes
  TooLarge,         // the body went past maxBytes
  Other,            // a reset, a broken answer, a failure of curl itself
};

struct X509Free {
  void operator()(X509* x) const;
  void operator()(X509_STORE* s) const;
};

// 301, 302, 303, 307 and 308: the answers a client follows to their Location.
bool isFollowedRedirect(long status);

// The roots in the PEM text, or the system's when it is empty; null when
// none could be read.
std::shared_ptr<X509_STORE> loadRoots(std::string_view pem);
using X509Ptr = std::shared_ptr<X509>;

// What the TLS layer showed, for reporting on a site's certificate.
struct TlsInfo {
  int version = 0;  // OpenSSL's protocol number; 0 when there was no TLS
  X509Ptr leaf;     // the server's own certificate, as presented
  // Every (depth, verification error) seen while checking the chain, also
  // when verification was off and the handshake went on regardless.
  std::vector<std::pair<int, int>> verifyErrors;
};

struct TransferResult {
  long status = 0;  // final response's status; 0 if no headers arrived
  bool headersDone = false;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response
  std::string body;
  bool over = false;  // the body went past maxBytes
  bool headerOverflow = false;
  bool blocked = false;  // dialAllowed refused an address
  bool cutAtHeaders = false;  // a redirect ended at its headers (redirectHeadersOnly)
  Failure failure = Failure::None;
  long osErrno = 0;
  Stop stop = Stop::None;
  std::string curlMessage;
  TlsInfo tls;

  bool ok() const { return failure == Failure::None; }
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

}  // namespace bm::net
