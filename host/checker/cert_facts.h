#pragma once
// What the audit reports about a site's certificate, and in a word why the
// certificate was refused when it was.

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checker/records.h"

namespace bm::checker {

// Why a certificate was refused during the handshake. The transfer code
// fills it while it is there to see:
//  - from its verify callback, `noteVerifyError` for every call whose
//    preverify flag is 0 (returning 1 afterwards keeps the chain walk going,
//    so that every error is seen; the connection is still refused when
//    verification was asked for, because the transfer refuses a non-zero
//    SSL_get_verify_result);
//  - from the peer's leaf certificate, `hostMismatch = !certMatchesHost(...)`
//    (or a recorded X509_V_ERR_HOSTNAME_MISMATCH / IP_ADDRESS_MISMATCH when
//    the host was given to the verify parameters instead).
// A failure with nothing recorded still means that the certificate was
// refused, for a reason it could not tell ("other").
struct CertFailure {
  std::vector<std::pair<int, int>> verifyErrors;  // (depth, X509_V_ERR_*) in the order seen
  bool hostMismatch = false;
};

// Records the error that `ctx` reports. Safe to call from the OpenSSL verify
// callback: never throws, and keeps at most a few dozen entries however long
// the chain a server sends.
void noteVerifyError(CertFailure& failure, X509_STORE_CTX* ctx) noexcept;

// Whether the certificate names `host`: a DNS name (wildcards as browsers
// allow them) or, for an address literal (IPv6 with or without brackets),
// an IP address entry.
bool certMatchesHost(X509* leaf, std::string_view host);

// One word for why the certificate was refused, first rule that applies:
//  1. the chain was refused for a validity date: "expired" once now has
//     reached the leaf's notBefore, else "not_yet_valid";
//  2. "hostname" when the certificate does not name the host;
//  3. "untrusted" when no trusted authority issued it (unknown or missing
//     issuer, self-signed);
//  4. the leaf's own dates checked against now: "expired" after notAfter,
//     "not_yet_valid" before notBefore;
//  5. "other".
std::string certProblem(const CertFailure& failure, const X509* leaf, int64_t nowMs);

// The leaf certificate's facts; `problem` is filled only when `failure` is
// given. `tlsVersion` is the negotiated version's name (tlsVersionName).
CertFacts certFacts(const X509* leaf, const std::string& tlsVersion, const CertFailure* failure,
                    int64_t nowMs);

// "TLS 1.0" to "TLS 1.3" and "SSLv3" for OpenSSL's version numbers
// (SSL_version); any other as "0x" and four upper-case hexadecimal digits.
std::string tlsVersionName(int version);

}  // namespace bm::checker
