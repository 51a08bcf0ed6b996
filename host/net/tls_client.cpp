/*
 * Builds client-side TLS sessions over a non-blocking socket and turns failed SSL calls into typed
 * stream errors. `newTlsClient` makes a context that requires peer verification and uses the given
 * roots or the cached system roots. It attaches a custom BIO whose data is the socket number and
 * sets the name or address to check, leaving the SSL in client state for the caller to drive. The
 * BIO method and the system roots are each built once and shared by every session. When a call
 * fails, `tlsFailure` reads `errno`, the verify result and the OpenSSL error queue, in that order,
 * to name the cause.
 */
#include "net/tls_client.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "net/stream.h"
#include "net/transfer.h"

namespace bm::net {

namespace {

// The socket under the TLS layer. OpenSSL's own socket layer writes with
// write(2), which raises SIGPIPE when the server has gone; this one sends
// with MSG_NOSIGNAL so a vanished server is an error, not the end of the
// program.
int socketOf(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

// Clearing the flags first keeps an old retry from leaking into this call. EAGAIN and EINTR set
// the retry flag, so SSL reports WANT_WRITE; any other errno is left for `tlsFailure` to read.
int bioWrite(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n = ::send(socketOf(b), data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(b);
  return -1;
}

int bioRead(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n = ::recv(socketOf(b), data, static_cast<size_t>(len), 0);
  if (n > 0) return static_cast<int>(n);
  // The peer closed its side: the EOF flag makes BIO_CTRL_EOF answer true.
  if (n == 0) {
    BIO_set_flags(b, BIO_FLAGS_IN_EOF);
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(b);
  return -1;
}

long bioCtrl(BIO* b, int cmd, long, void*) {
  // Writes go straight to the socket, so there is nothing buffered to flush. Every other control
  // is unsupported.
  if (cmd == BIO_CTRL_FLUSH) return 1;
  if (cmd == BIO_CTRL_EOF) return BIO_test_flags(b, BIO_FLAGS_IN_EOF) != 0;
  return 0;
}

int bioCreate(BIO* b) {
  // Marks the BIO ready; the socket number is attached afterwards with BIO_set_data.
  BIO_set_init(b, 1);
  return 1;
}

const BIO_METHOD* socketMethod() {
  // Built once under C++ static initialisation. If BIO_meth_new fails, the null is kept and never
  // retried.
  static BIO_METHOD* m = [] {
    BIO_METHOD* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "bm mail socket");
    if (!meth) return meth;
    BIO_meth_set_write(meth, bioWrite);
    BIO_meth_set_read(meth, bioRead);
    BIO_meth_set_ctrl(meth, bioCtrl);
    BIO_meth_set_create(meth, bioCreate);
    return meth;
  }();
  return m;
}

// The system's roots are read once: a whole bundle costs more than a
// handshake.
std::shared_ptr<X509_STORE> systemRoots() {
  static std::mutex mu;
  static std::shared_ptr<X509_STORE> roots;
  std::lock_guard lock(mu);
  // Empty text loads the default system paths. A failed load leaves `roots` null, so the next call
  // tries again.
  if (!roots) roots = loadRoots("");
  return roots;
}

std::string openSslReason() {
  // Peeks without removing the error, leaving the queue for `tlsFailure` to clear.
  unsigned long e = ERR_peek_error();
  const char* r = e ? ERR_reason_error_string(e) : nullptr;
  return r ? r : "unknown TLS failure";
}

std::string certificateReason(long verify) {
  switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "signed by an unknown authority";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "self-signed, so signed by an unknown authority";
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "issued for another name";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "issued for another address (name mismatch)";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not yet valid";
    default:
      return X509_verify_cert_error_string(verify);
  }
}

bool isUnexpectedEof() {
  unsigned long e = ERR_peek_error();
  return ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

Error closedBy(std::string_view where, int err) {
  // ECONNRESET reads as a reset; any other value, 0 included, reads as an ordinary close.
  std::string how = err == ECONNRESET ? " reset the connection" : " closed the connection";
  return streamError(StreamFailure::Closed, std::string(where) + how);
}

Status verifyFor(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // An IP literal is checked as an address and gets no SNI, since SNI carries only host names.
  if (isIpLiteral(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return fail(code::invalid, "bad address " + host);
    return {};
  }
  // A wildcard must be the whole leftmost label: "*.example.com" can match, "f*.example.com"
  // cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
      SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
    return fail(code::invalid, "bad server name " + host);
  return {};
}

}  // namespace

bool isIpLiteral(std::string_view host) {
  std::string h(host);
  // Sized for IPv6, which also leaves room for an IPv4 address.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

Result<SSL*> newTlsClient(int fd, const std::string& host, const std::shared_ptr<X509_STORE>& roots,
                          std::string_view where) {
  auto store = roots ? roots : systemRoots();
  if (!store)
    return fail(streamError(StreamFailure::Certificate,
                            "the certificate of " + std::string(where) + " can't be checked: no trusted roots"));
  // The context is freed on return; SSL_new holds its own reference, so the SSL outlives it.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  BIO* bio = BIO_new(socketMethod());
  if (!ctx || !bio) {
    BIO_free(bio);
    ERR_clear_error();
    return fail(streamError(StreamFailure::Tls, "TLS with " + std::string(where) + " couldn't be set up"));
  }
  // The socket number is stored as a pointer-sized integer and read back by `socketOf`.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set1_cert_store(ctx.get(), store.get());
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // Partial writes and a moving buffer fit callers that retry WANT_WRITE with a buffer that may
  // have moved.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL* ssl = SSL_new(ctx.get());
  if (!ssl) {
    // Until SSL_set_bio the BIO belongs to no SSL, so it is freed here by hand.
    BIO_free(bio);
    ERR_clear_error();
    return fail(streamError(StreamFailure::Tls, "TLS with " + std::string(where) + " couldn't be set up"));
  }
  // The same BIO serves reading and writing. From here on the SSL owns it, so SSL_free also
  // releases it.
  SSL_set_bio(ssl, bio, bio);
  if (auto st = verifyFor(ssl, host); !st) {
    SSL_free(ssl);
    ERR_clear_error();
    return fail(streamError(StreamFailure::Tls, st.error().message));
  }
  SSL_set_connect_state(ssl);
  return ssl;
}

Error tlsFailure(SSL* ssl, int sslError, std::string_view where) {
  // Saved first, because the OpenSSL calls below may overwrite errno.
  int sysErr = errno;
  Error e;
  if (sslError == SSL_ERROR_ZERO_RETURN) {
    e = closedBy(where, 0);
  } else if (sslError == SSL_ERROR_SYSCALL) {
    // With the queue empty the failure came from the socket, so errno tells a reset from a close.
    // With a queued error it counts as a plain close.
    e = closedBy(where, ERR_peek_error() ? 0 : sysErr);
  } else if (long v = SSL_get_verify_result(ssl); v != X509_V_OK) {
    e = streamError(StreamFailure::Certificate,
                    "the certificate of " + std::string(where) + " was refused: " + certificateReason(v));
  } else if (isUnexpectedEof()) {
    e = closedBy(where, 0);
  } else {
    e = streamError(StreamFailure::Tls, "TLS with " + std::string(where) + " failed: " + openSslReason());
  }
  ERR_clear_error();
  return e;
}

}  // namespace bm::net
