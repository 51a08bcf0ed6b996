#pragma once
// The client side of TLS for the mail streams: a verifying SSL over a
// non-blocking socket, and the typed failure of an SSL call.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace bm::net {

bool isIpLiteral(std::string_view host);

// An SSL on fd that verifies the server against `roots` (null: the
// system's) for `host`: the name with SNI, or an IP literal as an address
// and without SNI. TLS 1.2 at least. The caller frees it.
Result<SSL*> newTlsClient(int fd, const std::string& host, const std::shared_ptr<X509_STORE>& roots,
                          std::string_view where);

// The typed error of an SSL call on `where` that failed with `sslError`
// (from SSL_get_error, neither WANT_READ nor WANT_WRITE). Empties the
// thread's OpenSSL error queue.
Error tlsFailure(SSL* ssl, int sslError, std::string_view where);

}  // namespace bm::net
