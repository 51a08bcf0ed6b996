/*
 * Runs one HTTP request through libcurl on the caller's thread. perform resets and configures the
 * reused easy handle, adds it to the private multi handle, and alternates curl_multi_perform with
 * short polls until curl finishes, the context is cancelled, a deadline passes, or headers are
 * late. onHeader and onBody fill the TransferResult through a Sink that lives only for that call.
 * Afterwards the handle is removed and every option that points at the call's stack is cleared, so
 * the same Transfer can serve the next request.
 */
#include "osm/transfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <mutex>

namespace bm::osm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An answer whose headers alone pass this is refused rather than kept.
constexpr size_t kMaxHeaderBytes = 1 << 20;
// Longest wait between checks of the context.
constexpr milliseconds kTick{100};

// call_once runs curl_global_init once, even when several threads build their first Transfer at
// the same moment.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-call state shared by both callbacks; r points at perform's local result, so a Sink must not
// outlive that call.
struct Sink {
  TransferResult* r;
  int64_t maxBytes;
  size_t headerBytes = 0;
  bool headerOverflow = false;
  bool interim = false;  // the current status line is a 1xx
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// curl calls this once per header line, status lines included. Returning less than len makes curl
// abort the transfer, which is how the 1 MiB cap stops it. For a "100 Continue" followed by "200
// OK", the 1xx block's blank line leaves headersDone false, and the 200 status line clears
// whatever came before.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  sink->headerBytes += len;
  if (sink->headerBytes > kMaxHeaderBytes) {
    sink->headerOverflow = true;
    return 0;
  }
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new status line: interim (1xx) answers leave nothing behind.
    sink->r->headers.clear();
    sink->r->headersDone = false;
    size_t sp = line.find(' ');
    // The character after the first space is the first digit of the status code, so "HTTP/1.1 103
    // ..." counts as interim.
    sink->interim = sp != std::string_view::npos && sp + 1 < line.size() && line[sp + 1] == '1';
    return len;
  }
  if (trim(line).empty()) {
    if (!sink->interim) sink->r->headersDone = true;
    return len;
  }
  // Lines without a colon are skipped, not stored.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    sink->r->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  // The remaining allowance, never below 0. With maxBytes 10, 8 bytes kept and a 5-byte chunk,
  // room is 2: two bytes are appended, over is set, and returning 0 makes curl end the transfer
  // with a write error.
  auto room = static_cast<size_t>(std::max<int64_t>(0, sink->maxBytes - static_cast<int64_t>(sink->r->body.size())));
  if (len > room) {
    sink->r->body.append(data, room);
    sink->r->over = true;
    return 0;  // stops the transfer: nothing past the limit is read
  }
  sink->r->body.append(data, len);
  return len;
}

}  // namespace

std::optional<std::string> TransferResult::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The length check first makes strncasecmp compare the whole name, so "Retry" does not match
    // "Retry-After".
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return std::nullopt;
}

Transfer::Transfer() {
  globalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  // One connection per transfer: the caller pools transfers, not sockets.
  if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L);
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
  if (!valid()) {
    r.code = CURLE_FAILED_INIT;
    return r;
  }
  Sink sink{&r, o.maxBytes};
  char errbuf[CURL_ERROR_SIZE] = {};
  // Reset keeps the connection (it lives in the multi handle) but forgets
  // every option of the previous request.
  curl_easy_reset(easy_);
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, o.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, o.keepAliveSecs);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, o.keepAliveSecs);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, o.maxConnAgeSecs);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, o.caFile.c_str());
  if (!o.envProxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  }
  if (o.post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, o.body.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body.size()));
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* headers = nullptr;
  for (const auto& h : o.headers) {
    if (auto* next = curl_slist_append(headers, h.c_str())) headers = next;
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

  auto deadline = ctx.deadline();
  // The earlier of the two deadlines wins, and either one may be absent.
  if (o.deadline && (!deadline || *o.deadline < *deadline)) deadline = o.deadline;
  const auto headerBy = Clock::now() + o.headerTimeout;

  curl_multi_add_handle(multi_, e);
  int running = 1;
  while (true) {
    if (ctx.cancelled()) {
      r.stop = Stop::Cancelled;
      break;
    }
    auto now = Clock::now();
    if (deadline && now >= *deadline) {
      r.stop = Stop::Deadline;
      break;
    }
    if (!r.headersDone && now >= headerBy) {
      r.stop = Stop::Headers;
      break;
    }
    if (curl_multi_perform(multi_, &running) != CURLM_OK || running == 0) break;
    auto wait = kTick;
    // The poll lasts at most kTick and is cut short so it wakes at the deadline or the header
    // cutoff. ceil rounds up, so 30.2 ms left becomes 31 ms rather than an early wake that would
    // only loop again.
    if (deadline) wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline - now));
    if (!r.headersDone) wait = std::min(wait, std::chrono::ceil<milliseconds>(headerBy - now));
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max(wait, milliseconds(1)).count()), nullptr);
  }
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg == CURLMSG_DONE && m->easy_handle == e) r.code = m->data.result;
  }
  // No stop reason while curl still reports running means the loop broke because
  // curl_multi_perform itself failed.
  if (r.stop == Stop::None && running != 0) r.code = CURLE_FAILED_INIT;  // the multi handle itself failed
  // Removing a transfer that has not finished closes its connection, so an
  // aborted answer is never read as the start of the next one.
  curl_multi_remove_handle(multi_, e);
  curl_slist_free_all(headers);

  // This replaces the write error that curl reports when onHeader returns 0 at the cap.
  if (sink.headerOverflow) r.code = CURLE_RECV_ERROR;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Status stays 0 unless a final, non-1xx header block ended, even if curl saw a status line.
  r.status = r.headersDone ? status : 0;
  if (!r.headersDone) r.headers.clear();
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &r.osErrno);
  // errbuf holds curl's more specific text when it wrote any. Otherwise the generic text for the
  // code is used, which also covers the loop's own stops.
  r.curlMessage = errbuf[0] ? errbuf : curl_easy_strerror(static_cast<CURLcode>(r.code));
  // The options point at this call's buffers; none may outlive it.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  return r;
}

}  // namespace bm::osm
