#include "net/transfer.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace bm::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest wait between checks of the context.
constexpr milliseconds kTick{100};

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  TransferResult* r;
  const TransferOptions* o;
  CURL* easy;
  size_t headerBytes = 0;
  bool interim = false;  // the current status line is a 1xx
  long status = 0;       // of the current status line
  bool chainRefused = false;
};

// The TLS facts of the connection the headers came over; only valid while
// the transfer runs, so they are taken at every status line.
void takeTlsInfo(Sink* sink) {
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(sink->easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return;
  if (info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) return;
  auto* ssl = static_cast<SSL*>(info->internals);
  sink->r->tls.version = SSL_version(ssl);
  if (X509* leaf = SSL_get1_peer_certificate(ssl)) sink->r->tls.leaf = X509Ptr(leaf, X509Free{});
}

int sinkIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Records every reason verification fails and the leaf certificate. The walk
// goes on past an error so that all of them are seen: the chain's verdict
// stays in the connection's verify result, which curl checks right after the
// handshake (before any request is sent) whenever verification is on.
int onVerify(int ok, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* sink = ssl ? static_cast<Sink*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sinkIndex())) : nullptr;
  if (!sink) return ok;
  constexpr size_t kMaxErrors = 32;  // a hostile chain cannot grow this without bound
  int depth = X509_STORE_CTX_get_error_depth(store);
  if (!ok && sink->r->tls.verifyErrors.size() < kMaxErrors) {
    sink->r->tls.verifyErrors.emplace_back(depth, X509_STORE_CTX_get_error(store));
  }
  if (depth == 0) {
    if (X509* cert = X509_STORE_CTX_get_current_cert(store); cert && X509_up_ref(cert) == 1) {
      sink->r->tls.leaf = X509Ptr(cert, X509Free{});
    }
  }
  return 1;
}

CURLcode onSslContext(CURL*, void* sslctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  auto* sink = static_cast<Sink*>(user);
  if (sink->o->roots) SSL_CTX_set1_cert_store(ctx, sink->o->roots.get());
  // The sink stored below lives only for one perform(); a renegotiation
  // on a connection kept for a later request would verify into it.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_ex_data(ctx, sinkIndex(), user);
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), onVerify);
  return CURLE_OK;
}

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  auto* sink = static_cast<Sink*>(user);
  if (a->family != AF_INET && a->family != AF_INET6) {
    sink->r->blocked = true;
    return CURL_SOCKET_BAD;
  }
  if (!sink->o->dialAllowed(&a->addr, a->addrlen)) {
    sink->r->blocked = true;
    return CURL_SOCKET_BAD;
  }
  int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new status line: interim (1xx) answers leave nothing behind, and the
    // size limit applies to each answer's headers on their own.
    sink->headerBytes = 0;
    takeTlsInfo(sink);
    // curl refuses a failed chain before the request goes out; should it
    // ever not, no answer over that connection is taken.
    if (sink->o->verify && !sink->r->tls.verifyErrors.empty()) {
      sink->chainRefused = true;
      return 0;
    }
    sink->r->headers.clear();
    sink->r->headersDone = false;
    size_t sp = line.find(' ');
    sink->status = 0;
    for (size_t i = sp == std::string_view::npos ? line.size() : sp + 1; i < line.size() && i < sp + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      sink->status = sink->status * 10 + (line[i] - '0');
    }
    sink->interim = sink->status >= 100 && sink->status < 200;
    sink->headerBytes = len;
    return len;
  }
  sink->headerBytes += len;
  if (sink->headerBytes > sink->o->maxHeaderBytes) {
    sink->r->headerOverflow = true;
    return 0;
  }
  // Trailers of a chunked body come through here too; they are not part
  // of the response's headers.
  if (sink->r->headersDone) return len;
  if (trim(line).empty()) {
    if (!sink->interim) {
      sink->r->headersDone = true;
      if (sink->o->redirectHeadersOnly && isFollowedRedirect(sink->status)) {
        auto location = sink->r->header("Location");
        if (location && !trim(*location).empty()) {
          sink->r->cutAtHeaders = true;
          return 0;  // ends the transfer here; the body is never read
        }
      }
    }
    return len;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    sink->r->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  auto room = static_cast<size_t>(std::max<int64_t>(0, sink->o->maxBytes - static_cast<int64_t>(sink->r->body.size())));
  if (len > room) {
    sink->r->body.append(data, room);
    sink->r->over = true;
    return 0;  // stops the transfer: nothing past the limit is read
  }
  sink->r->body.append(data, len);
  return len;
}

// curl keeps list options by pointer for the whole transfer.
class SList {
 public:
  explicit SList(const std::vector<std::string>& items) {
    for (const auto& item : items) {
      if (auto* next = curl_slist_append(list_, item.c_str())) list_ = next;
    }
  }
  ~SList() { curl_slist_free_all(list_); }
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// The time limits of one transfer, fixed when it starts.
struct Limits {
  bool https = false;
  Clock::time_point startedAt;
  std::optional<Clock::time_point> deadline;
  Clock::time_point headerBy;
};

// True when the transfer has run past one of its phase limits: the TCP
// connect, the TLS handshake after it, or the wait for the headers after the
// request went out. curl has one limit for the first two together and none
// for the last, so they are read off its own timings.
Stop phaseStop(CURL* e, const TransferOptions& o, bool https, bool headersDone, Clock::duration elapsed) {
  using std::chrono::microseconds;
  if (headersDone) return Stop::None;
  curl_off_t connectUs = 0, tlsUs = 0, sentUs = 0;
  curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectUs);
  curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
  curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &sentUs);
  if (o.tlsTimeout) {
    if (connectUs == 0 && elapsed > o.connectTimeout) return Stop::Connect;
    if (https && connectUs > 0 && tlsUs == 0 && elapsed - microseconds(connectUs) > *o.tlsTimeout) {
      return Stop::Connect;
    }
  }
  if (o.responseTimeout && sentUs > 0 && elapsed - microseconds(sentUs) > *o.responseTimeout) {
    return Stop::Headers;
  }
  return Stop::None;
}

bool mentionsRefused(std::string_view message) {
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower.find("refused") != std::string::npos;
}

// The one reading of curl's outcome. Order matters: a refused address is the
// reason only when nothing was reached at all, and a body cut at the limit or
// one of our own stops says more than the error curl reports for it.
Failure classify(const TransferResult& r, CURLcode code) {
  if (r.blocked && code != CURLE_OK && !r.headersDone) return Failure::Blocked;
  if (r.over) return Failure::TooLarge;
  switch (r.stop) {
    case Stop::Cancelled:
      return Failure::Cancelled;
    case Stop::Deadline:
      return Failure::Deadline;
    case Stop::Connect:
      return Failure::SlowConnect;
    case Stop::Headers:
      return Failure::SlowHeaders;
    case Stop::None:
      break;
  }
  if (r.headerOverflow) return Failure::HeadersTooLarge;
  switch (code) {
    case CURLE_OK:
      return Failure::None;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return Failure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
      // No OS error means the TLS layer itself gave up: a handshake or
      // record failure, such as plain http spoken on the TLS port.
      return r.osErrno == 0 ? Failure::Tls : Failure::Other;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure::Resolve;
    case CURLE_COULDNT_CONNECT:
      if (r.osErrno == ECONNREFUSED) return Failure::Refused;
      break;
    default:
      break;
  }
  // With several addresses tried, the last OS error need not be the refusal
  // curl reported.
  return mentionsRefused(r.curlMessage) ? Failure::Refused : Failure::Other;
}

// Sets options in turn and keeps the first refusal. A transfer whose options
// did not all take is never started: a limit or a guard that quietly failed
// to apply is worse than no answer.
class Setter {
 public:
  explicit Setter(CURL* e) : e_(e) {}
  template <typename T>
  void operator()(CURLoption option, T value) {
    if (rc_ == CURLE_OK) rc_ = curl_easy_setopt(e_, option, value);
  }
  CURLcode result() const { return rc_; }

 private:
  CURL* e_;
  CURLcode rc_ = CURLE_OK;
};

// What the options of one transfer point at: curl keeps them by pointer, so
// they live until the transfer has been settled.
struct Request {
  Request(TransferResult* r, const TransferOptions* o, CURL* easy)
      : sink{r, o, easy}, headers(o->headers), pins(o->resolve) {}
  Sink sink;
  char errbuf[CURL_ERROR_SIZE] = {};
  SList headers;
  SList pins;
  curl_blob caBlob{};
};

TransferResult unstarted(TransferResult r, CURLcode rc) {
  r.failure = Failure::Other;
  r.curlMessage = curl_easy_strerror(rc);
  return r;
}

void setCallbacks(Setter& set, Request& q) {
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, q.errbuf);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &q.sink);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &q.sink);
  set(CURLOPT_SSL_CTX_FUNCTION, onSslContext);
  set(CURLOPT_SSL_CTX_DATA, &q.sink);
  if (q.sink.o->dialAllowed) {
    set(CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, &q.sink);
  }
}

void setConnection(Setter& set, const TransferOptions& o, Request& q) {
  // The connect limit in curl covers the TLS handshake too; the phases are
  // told apart while the transfer is pumped.
  auto connectLimit = o.connectTimeout + o.tlsTimeout.value_or(milliseconds(0));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
  if (o.reuse) {
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, o.keepAliveSecs);
    set(CURLOPT_TCP_KEEPINTVL, o.keepAliveSecs);
    set(CURLOPT_MAXAGE_CONN, o.maxConnAgeSecs);
  } else {
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
  }
  if (!o.envProxy) {
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
  }
  if (!o.resolve.empty()) set(CURLOPT_RESOLVE, q.pins.get());
}

void setTls(Setter& set, const TransferOptions& o, Request& q) {
  set(CURLOPT_SSL_VERIFYPEER, o.verify ? 1L : 0L);
  set(CURLOPT_SSL_VERIFYHOST, o.verify ? 2L : 0L);
  if (o.roots) {
    // Nothing for curl to load: the shared store is put in place by the
    // context callback.
    set(CURLOPT_CAINFO, nullptr);
    set(CURLOPT_CAPATH, nullptr);
  } else if (!o.caFile.empty()) {
    set(CURLOPT_CAINFO, o.caFile.c_str());
  }
  if (!o.roots && !o.caPem.empty()) {
    q.caBlob = curl_blob{const_cast<char*>(o.caPem.data()), o.caPem.size(), CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &q.caBlob);
  }
  if (o.legacyTls) {
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_0));
    set(CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
  }
}

void setMessage(Setter& set, const TransferOptions& o, Request& q) {
  set(CURLOPT_URL, o.url.c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  if (!o.acceptEncoding.empty()) set(CURLOPT_ACCEPT_ENCODING, o.acceptEncoding.c_str());
  if (o.post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, o.body.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body.size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_HTTPHEADER, q.headers.get());
}

CURLcode setOptions(CURL* e, const TransferOptions& o, Request& q) {
  Setter set(e);
  setCallbacks(set, q);
  setConnection(set, o, q);
  setTls(set, o, q);
  setMessage(set, o, q);
  return set.result();
}

// Which of our own limits, if any, ends the transfer now.
Stop limitStop(CURL* e, const Context& ctx, const TransferOptions& o, const TransferResult& r, const Limits& l) {
  if (ctx.cancelled()) return Stop::Cancelled;
  auto now = Clock::now();
  if (l.deadline && now >= *l.deadline) return Stop::Deadline;
  if (!r.headersDone && now >= l.headerBy) return Stop::Headers;
  return phaseStop(e, o, l.https, r.headersDone, now - l.startedAt);
}

// Runs the transfer in short polls until curl is done or one of our limits
// stops it; curl's own result, or OK when we stopped it.
CURLcode pump(CURLM* multi, CURL* e, const Context& ctx, const TransferOptions& o, TransferResult& r) {
  Limits l;
  l.https = o.url.size() >= 6 && strncasecmp(o.url.c_str(), "https:", 6) == 0;
  l.startedAt = Clock::now();
  l.deadline = ctx.deadline();
  if (o.deadline && (!l.deadline || *o.deadline < *l.deadline)) l.deadline = o.deadline;
  l.headerBy = l.startedAt + o.headerTimeout;

  int running = 1;
  while ((r.stop = limitStop(e, ctx, o, r, l)) == Stop::None) {
    if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
    auto now = Clock::now();
    auto wait = kTick;
    if (l.deadline) wait = std::min(wait, std::chrono::ceil<milliseconds>(*l.deadline - now));
    if (!r.headersDone) wait = std::min(wait, std::chrono::ceil<milliseconds>(l.headerBy - now));
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(wait, milliseconds(1)).count()), nullptr);
  }
  CURLcode code = CURLE_OK;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
    if (m->msg == CURLMSG_DONE && m->easy_handle == e) code = m->data.result;
  }
  if (r.stop == Stop::None && running != 0) code = CURLE_FAILED_INIT;  // the multi handle itself failed
  // Removing a transfer that has not finished closes its connection, so an
  // aborted answer is never read as the start of the next one.
  curl_multi_remove_handle(multi, e);
  return code;
}

// Turns what the callbacks saw and curl's result into the answer.
void settle(CURL* e, const Request& q, CURLcode code, TransferResult& r) {
  if (r.headerOverflow) code = CURLE_RECV_ERROR;
  if (r.cutAtHeaders) code = CURLE_OK;
  if (q.sink.chainRefused) {
    code = CURLE_PEER_FAILED_VERIFICATION;
    r.headersDone = false;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  r.status = r.headersDone ? status : 0;
  if (!r.headersDone) r.headers.clear();
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &r.osErrno);
  r.curlMessage = q.errbuf[0] ? q.errbuf : curl_easy_strerror(code);
  r.failure = classify(r, code);
}

}  // namespace

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void X509Free::operator()(X509* x) const { X509_free(x); }
void X509Free::operator()(X509_STORE* s) const { X509_STORE_free(s); }

std::shared_ptr<X509_STORE> loadRoots(std::string_view pem) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509Free{});
  if (!store) return nullptr;
  if (pem.empty()) {
    if (X509_STORE_set_default_paths(store.get()) != 1) return nullptr;
    return store;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  int added = 0;
  while (X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr) {
    if (X509_STORE_add_cert(store.get(), cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  return added > 0 ? store : nullptr;
}

std::optional<std::string> TransferResult::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return std::nullopt;
}

Transfer::Transfer() {
  globalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  // One connection per transfer: the caller pools transfers, not sockets.
  // A multi handle that would keep more is not used at all.
  if (multi_ && curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L) != CURLM_OK) {
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }
}

Transfer::~Transfer() {
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
}

void Transfer::wake() {
  if (multi_) curl_multi_wakeup(multi_);
}

TransferResult Transfer::perform(const Context& ctx, const TransferOptions& o) {
  TransferResult r;
  if (!valid()) return unstarted(std::move(r), CURLE_FAILED_INIT);
  Request q(&r, &o, easy_);
  // Reset keeps the connection (it lives in the multi handle) but forgets
  // every option of the previous request.
  curl_easy_reset(easy_);
  CURLcode rc = setOptions(easy_, o, q);
  if (rc == CURLE_OK && curl_multi_add_handle(multi_, easy_) != CURLM_OK) rc = CURLE_FAILED_INIT;
  if (rc != CURLE_OK) {
    curl_easy_reset(easy_);
    return unstarted(std::move(r), rc);
  }
  CURLcode code = pump(multi_, easy_, ctx, o, r);
  settle(easy_, q, code, r);
  // The options point at this call's buffers; none may outlive it. A reset
  // forgets them all and keeps the connection.
  curl_easy_reset(easy_);
  return r;
}

}  // namespace bm::net
