/*
 * Turns an X509 leaf and a record of verify failures into the checker's CertFacts. The facts are
 * the issuer organisations (or the issuer's last common name), the subject, up to ten DNS names,
 * the validity dates in epoch milliseconds, whole days left and a one-word problem.
 * noteVerifyError collects (depth, error) pairs from inside OpenSSL's verify callback. certProblem
 * ranks them: date errors first, then hostname, then trust, then the leaf's own dates.
 * certMatchesHost and tlsVersionName give callers a host check and a version label.
 */
#include "checker/cert_facts.h"

#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <memory>

#include "checker/page.h"

namespace bm::checker {
namespace {

// Length caps passed to cutText; kMaxVerifyErrors bounds the failure list however many errors a
// chain yields.
constexpr size_t kMaxIssuerChars = 80;
constexpr size_t kMaxNameChars = 120;
constexpr size_t kMaxNames = 10;
constexpr size_t kMaxVerifyErrors = 32;
constexpr int64_t kMsPerDay = 86'400'000;

bool hasError(const CertFailure& f, std::initializer_list<int> codes) {
  // True when any recorded pair's error code (second) is among codes; the depth (first) is
  // ignored.
  return std::any_of(f.verifyErrors.begin(), f.verifyErrors.end(), [&](const auto& e) {
    return std::find(codes.begin(), codes.end(), e.second) != codes.end();
  });
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Moves January and February to the end of the previous year so leap day falls last; e.g.
  // 2000-03-01: era 5, yoe 0, doy 0, so 5 * 146097 - 719468 = 11017.
  y -= m <= 2;
  // Rounds the 400-year era toward negative infinity for negative years, keeping yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Milliseconds since the epoch; 0 when the time cannot be read.
int64_t timeMs(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  // tm_year counts from 1900 and tm_mon from 0; ASN1_TIME_to_tm fills UTC fields, so no time zone
  // applies.
  int64_t days = daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday);
  int64_t secs = days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
  return secs * 1000;
}

std::string utf8(const ASN1_STRING* s) {
  unsigned char* out = nullptr;
  // The UTF-8 copy is allocated by OpenSSL and freed after copying; failure gives an empty string.
  int n = ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) return {};
  std::string r(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return r;
}

// Every value of one attribute of a name, in order.
std::vector<std::string> attributes(const X509_NAME* name, int nid) {
  std::vector<std::string> out;
  if (name == nullptr) return out;
  // Each search resumes after the previous match and returns -1 when none remain; empty values are
  // skipped.
  for (int i = -1; (i = X509_NAME_get_index_by_NID(name, nid, i)) >= 0;) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    std::string v = utf8(X509_NAME_ENTRY_get_data(e));
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

// The most specific common name, which is the last one.
std::string commonName(const X509_NAME* name) {
  auto cns = attributes(name, NID_commonName);
  return cns.empty() ? std::string() : cns.back();
}

std::vector<std::string> dnsNames(const X509* leaf) {
  std::vector<std::string> out;
  // The decoded extension belongs to the caller and is freed below; no extension yields an empty
  // list.
  auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  if (sans == nullptr) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(sans) && out.size() < kMaxNames; ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
    // Only DNS entries are kept, IP entries are skipped, and stops at kMaxNames; the raw bytes go
    // through cutText without conversion.
    if (g->type != GEN_DNS) continue;
    const ASN1_IA5STRING* s = g->d.dNSName;
    std::string_view raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         static_cast<size_t>(ASN1_STRING_length(s)));
    out.push_back(cutText(raw, kMaxNameChars));
  }
  GENERAL_NAMES_free(sans);
  return out;
}

}  // namespace

void noteVerifyError(CertFailure& failure, X509_STORE_CTX* ctx) noexcept {
  // noexcept since it runs inside a C callback; a null ctx or a full list adds nothing.
  if (ctx == nullptr || failure.verifyErrors.size() >= kMaxVerifyErrors) return;
  try {
    failure.verifyErrors.emplace_back(X509_STORE_CTX_get_error_depth(ctx), X509_STORE_CTX_get_error(ctx));
  } catch (...) {
    // Out of memory inside a C callback: losing one detail is better than
    // unwinding through OpenSSL.
  }
}

bool certMatchesHost(X509* leaf, std::string_view host) {
  if (leaf == nullptr || host.empty()) return false;
  std::string h(host);
  // E.g. "[2001:db8::1]" becomes "2001:db8::1" so it parses as an address.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // An embedded NUL is refused because the c_str calls below would cut the name there.
  if (h.find('\0') != std::string::npos) return false;
  // An address literal is matched against the IP entries only; a DNS entry
  // that happens to spell the address does not count.
  if (std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> ip(
          a2i_IPADDRESS(h.c_str()), ASN1_OCTET_STRING_free);
      ip) {
    return X509_check_ip_asc(leaf, h.c_str(), 0) == 1;
  }
  return X509_check_host(leaf, h.data(), h.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

std::string certProblem(const CertFailure& failure, const X509* leaf, int64_t nowMs) {
  int64_t notBefore = leaf ? timeMs(X509_get0_notBefore(leaf)) : 0;
  int64_t notAfter = leaf ? timeMs(X509_get0_notAfter(leaf)) : 0;
  if (hasError(failure, {X509_V_ERR_CERT_HAS_EXPIRED, X509_V_ERR_CERT_NOT_YET_VALID})) {
    // Either date error is settled by notBefore: at or after it the certificate has expired,
    // before it it is not yet valid.
    return nowMs >= notBefore ? "expired" : "not_yet_valid";
  }
  if (failure.hostMismatch ||
      hasError(failure, {X509_V_ERR_HOSTNAME_MISMATCH, X509_V_ERR_IP_ADDRESS_MISMATCH})) {
    return "hostname";
  }
  if (hasError(failure, {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
                         X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
                         X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, X509_V_ERR_CERT_UNTRUSTED})) {
    return "untrusted";
  }
  // With no listed verify code, the leaf's dates are still compared with now before falling back
  // to "other".
  if (leaf != nullptr) {
    if (nowMs > notAfter) return "expired";
    if (nowMs < notBefore) return "not_yet_valid";
  }
  return "other";
}

CertFacts certFacts(const X509* leaf, const std::string& tlsVersion, const CertFailure* failure,
                    int64_t nowMs) {
  CertFacts f;
  f.tlsVersion = tlsVersion;
  // The problem is set only when a failure is given; the leaf's facts are filled either way.
  if (failure != nullptr) f.problem = certProblem(*failure, leaf, nowMs);
  if (leaf == nullptr) return f;

  const X509_NAME* issuer = X509_get_issuer_name(leaf);
  std::string orgs;
  for (const auto& o : attributes(issuer, NID_organizationName)) {
    if (!orgs.empty()) orgs += ", ";
    orgs += o;
  }
  // Issuer organisations are joined with ", ", falling back to the issuer's last common name when
  // there are none.
  f.issuer = cutText(orgs.empty() ? commonName(issuer) : orgs, kMaxIssuerChars);
  f.subject = cutText(commonName(X509_get_subject_name(leaf)), kMaxNameChars);
  f.names = dnsNames(leaf);
  f.notBefore = timeMs(X509_get0_notBefore(leaf));
  f.notAfter = timeMs(X509_get0_notAfter(leaf));
  // Floored, so 1.5 days left gives 1 and an expiry half a day ago gives -1.
  f.daysLeft = static_cast<int64_t>(std::floor(static_cast<double>(f.notAfter - nowMs) / kMsPerDay));
  return f;
}

std::string tlsVersionName(int version) {
  switch (version) {
    case SSL3_VERSION: return "SSLv3";
    case TLS1_VERSION: return "TLS 1.0";
    case TLS1_1_VERSION: return "TLS 1.1";
    case TLS1_2_VERSION: return "TLS 1.2";
    case TLS1_3_VERSION: return "TLS 1.3";
    default: break;
  }
  char buf[8];
  // Unnamed versions print as their low 16 bits in four uppercase hex digits; "0x" plus four
  // digits and the terminator fit the 8-byte buffer.
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(version) & 0xFFFFu);
  return buf;
}

}  // namespace bm::checker
