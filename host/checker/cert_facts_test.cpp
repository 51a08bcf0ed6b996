/*
 * Tests the certificate helpers against certificates built in memory. The fixture makes one
 * self-signed authority per test, and leaves signed by it are made from a CertSpec that each test
 * edits from a default. The `verify` helper runs the library's chain check at the fixed time kNow,
 * with a callback that feeds noteVerifyError, and then sets hostMismatch from certMatchesHost, as
 * the transfer code does; certProblem then judges the resulting CertFailure. Other tests fill
 * CertFailure by hand to reach combinations that a real verification rarely gives, and they check
 * the truncation and day counting in certFacts and the table in tlsVersionName.
 */
#include "checker/cert_facts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

namespace bm::checker {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

constexpr int64_t kNow = 1717200000;  // 2024-06-01 00:00:00 UTC, in seconds
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

struct CertSpec {
  std::vector<std::pair<int, std::string>> subject;  // (NID, value) in order
  // By default a leaf is inside its dates at kNow: it started 30 days before and ends 90 days
  // after.
  int64_t notBefore = kNow - 30 * kDay;
  int64_t notAfter = kNow + 90 * kDay;
  std::vector<std::string> dns;
  std::vector<std::string> ips;
  std::vector<std::string> emails;
  // When set, the certificate gets a critical basicConstraints CA:TRUE extension, as the authority
  // built in SetUp does.
  bool ca = false;
};

// Each call makes a fresh P-256 elliptic-curve key. The fixture holds one key for the authority
// and one key that every leaf shares.
KeyPtr newKey() { return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Appends one subjectAltName entry. An IP entry is parsed from its text form; any other type is an
// IA5 string holding the bytes exactly as given, so the limit tests can build over-long or
// non-UTF-8 names.
void addName(GENERAL_NAMES* names, int type, const std::string& value) {
  GENERAL_NAME* g = GENERAL_NAME_new();
  if (type == GEN_IPADD) {
    GENERAL_NAME_set0_value(g, type, a2i_IPADDRESS(value.c_str()));
  } else {
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    ASN1_STRING_set(s, value.data(), static_cast<int>(value.size()));
    // set0 passes ownership of the string to the name, and the push below passes the name to the
    // stack, so freeing the stack frees both.
    GENERAL_NAME_set0_value(g, type, s);
  }
  sk_GENERAL_NAME_push(names, g);
}

// Signs with issuerKey under issuer's name; self-signed when issuer is null.
X509Ptr makeCert(const CertSpec& spec, EVP_PKEY* key, const X509* issuer, EVP_PKEY* issuerKey) {
  // A function-wide counter gives each certificate made in the process its own serial number.
  static long serial = 1;
  X509Ptr x(X509_new(), X509_free);
  // The version field counts from zero, so the value 2 makes an X.509 v3 certificate, which
  // extensions require.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++);
  ASN1_TIME_set(X509_getm_notBefore(x.get()), static_cast<time_t>(spec.notBefore));
  ASN1_TIME_set(X509_getm_notAfter(x.get()), static_cast<time_t>(spec.notAfter));
  X509_NAME* name = X509_get_subject_name(x.get());
  for (const auto& [nid, value] : spec.subject) {
    // The string type given directly skips the length limits of the standard
    // attributes, so that over-long names from odd authorities can be made.
    X509_NAME_add_entry_by_NID(name, nid, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
  }
  // With no issuer, the subject name is also written as the issuer name, so the certificate is
  // self-issued.
  X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(x.get(), key);
  if (spec.ca) {
    X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(x.get(), bc, -1);
    X509_EXTENSION_free(bc);
  }
  // The extension is added only when at least one name exists. A spec with no names gets no
  // subjectAltName at all, which is the self-signed case in NamesAndIssuerLimits.
  if (!spec.dns.empty() || !spec.ips.empty() || !spec.emails.empty()) {
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    // Entries go in as emails, then IPs, then DNS names. The email entry lets a test check that
    // entries that are not DNS names are left out of the reported names.
    for (const auto& e : spec.emails) addName(names, GEN_EMAIL, e);
    for (const auto& ip : spec.ips) addName(names, GEN_IPADD, ip);
    for (const auto& d : spec.dns) addName(names, GEN_DNS, d);
    // The list is encoded into the extension, so the stack is freed straight after.
    X509_add1_ext_i2d(x.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
    GENERAL_NAMES_free(names);
  }
  // A certificate is signed with the issuer's key when one is given, otherwise with its own key,
  // which is what makes it self-signed.
  X509_sign(x.get(), issuerKey ? issuerKey : key, EVP_sha256());
  return x;
}

// A small authority and the certificates a site might show.
class CertFactsTest : public ::testing::Test {
 protected:
  // The subject has two organisation entries before the common name. FactsOfALeaf expects the
  // issuer to be reported as both organisations joined by a comma, not as the common name.
  void SetUp() override {
    CertSpec ca;
    ca.subject = {{NID_organizationName, "Fern Trust Services"},
                  {NID_organizationName, "Second Org Ltd"},
                  {NID_commonName, "Fern Root CA"}};
    // The authority's dates reach far beyond any leaf's, so any date error in these tests comes
    // from the leaf.
    ca.notBefore = kNow - 365 * kDay;
    ca.notAfter = kNow + 3650 * kDay;
    ca.ca = true;
    ca_ = makeCert(ca, caKey_.get(), nullptr, nullptr);
  }

  // The default leaf has three DNS names (one of them a wildcard), one IPv4 entry and one IPv6
  // entry, and it is dated around kNow by CertSpec's defaults.
  CertSpec leafSpec() const {
    CertSpec s;
    s.subject = {{NID_countryName, "GB"}, {NID_commonName, "shop.example"}};
    s.dns = {"shop.example", "www.shop.example", "*.cdn.example"};
    s.ips = {"203.0.113.7", "2001:db8::1"};
    return s;
  }

  X509Ptr leaf(const CertSpec& s) { return makeCert(s, leafKey_.get(), ca_.get(), caKey_.get()); }

  // Verifies as the handshake would, recording through the helpers the
  // transfer code uses.
  CertFailure verify(X509* cert, bool trustCa, const char* host) {
    CertFailure f;
    // A fresh store is made for each call. The authority is trusted only when trustCa is set,
    // which is how the tests get an unknown-issuer error.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    if (trustCa) X509_STORE_add_cert(store.get(), ca_.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr);
    // Verification is fixed at kNow, so the expiry cases do not depend on when the tests run.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), static_cast<time_t>(kNow));
    // The callback is a lambda with no captures, turned into a plain function pointer, so it
    // reaches the failure being filled through the static recording_.
    recording_ = &f;
    // Returning 1 on every call keeps the chain walk going after each error, so every error is
    // recorded, as in the transfer code.
    X509_STORE_CTX_set_verify_cb(ctx.get(), [](int ok, X509_STORE_CTX* c) {
      if (!ok) noteVerifyError(*recording_, c);
      return 1;
    });
    // The result is not used; only the recorded errors matter here.
    X509_verify_cert(ctx.get());
    recording_ = nullptr;
    // The host check runs on the leaf after verification, as it does when the host is not given to
    // the verify parameters.
    f.hostMismatch = !certMatchesHost(cert, host);
    return f;
  }

  // Static because the verify callback cannot capture anything. It points at a live CertFailure
  // only while X509_verify_cert runs and is reset to null afterwards.
  static inline CertFailure* recording_ = nullptr;
  KeyPtr caKey_ = newKey();
  KeyPtr leafKey_ = newKey();
  // Filled in SetUp, after the two keys above have been made in declaration order.
  X509Ptr ca_{nullptr, X509_free};
};

TEST_F(CertFactsTest, FactsOfALeaf) {
  CertSpec s = leafSpec();
  // The leaf ends 36 hours after now, so daysLeft floors 1.5 days to 1.
  s.notAfter = kNow + 36 * kHour;
  auto cert = leaf(s);
  // No failure is passed, so problem stays empty.
  CertFacts f = certFacts(cert.get(), "TLS 1.3", nullptr, kNow * 1000);
  EXPECT_EQ(f.issuer, "Fern Trust Services, Second Org Ltd");
  EXPECT_EQ(f.subject, "shop.example");
  EXPECT_EQ(f.names, (std::vector<std::string>{"shop.example", "www.shop.example", "*.cdn.example"}));
  EXPECT_EQ(f.notBefore, (kNow - 30 * kDay) * 1000);
  EXPECT_EQ(f.notAfter, (kNow + 36 * kHour) * 1000);
  EXPECT_EQ(f.daysLeft, 1);
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(f.tlsVersion, "TLS 1.3");
}

TEST_F(CertFactsTest, ExpiredTwoHoursAgo) {
  CertSpec s = leafSpec();
  // Two hours past notAfter: daysLeft floors minus one twelfth of a day down to -1, and the
  // verification records that the certificate has expired.
  s.notAfter = kNow - 2 * kHour;
  auto cert = leaf(s);
  CertFailure failure = verify(cert.get(), true, "shop.example");
  CertFacts f = certFacts(cert.get(), "TLS 1.2", &failure, kNow * 1000);
  EXPECT_EQ(f.daysLeft, -1);
  EXPECT_EQ(f.problem, "expired");
}

TEST_F(CertFactsTest, DaysLeftIsFloored) {
  auto cert = leaf(leafSpec());
  const int64_t notAfterMs = (kNow + 90 * kDay) * 1000;
  struct Case {
    int64_t nowMs;
    int64_t want;
  };
  // daysLeft is (notAfter - now) divided by a day and floored. 36 hours gives 1; exactly 24 hours
  // still gives 1; one millisecond less gives 0; one millisecond past notAfter already gives -1; a
  // day and a millisecond past gives -2.
  const Case cases[] = {
      {notAfterMs - 36 * kHour * 1000, 1},
      {notAfterMs - kDay * 1000, 1},
      {notAfterMs - kDay * 1000 + 1, 0},
      {notAfterMs, 0},
      {notAfterMs + 1, -1},
      {notAfterMs + 2 * kHour * 1000, -1},
      {notAfterMs + kDay * 1000 + 1, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(certFacts(cert.get(), "", nullptr, c.nowMs).daysLeft, c.want) << c.nowMs;
  }
}

TEST_F(CertFactsTest, NamesAndIssuerLimits) {
  CertSpec s = leafSpec();
  // A 130-character common name. The subject comes back as 119 characters plus an ellipsis.
  s.subject = {{NID_commonName, std::string(130, 's')}};
  s.emails = {"owner@shop.example"};  // not a DNS name
  s.dns.clear();
  // Twelve DNS names, of which only the first ten are reported.
  for (int i = 0; i < 12; ++i) s.dns.push_back("n" + std::to_string(i) + ".example");
  // A 125-character name is cut the same way as the subject: 119 characters plus an ellipsis.
  s.dns[1] = std::string(125, 'd');
  // Bytes that are not valid UTF-8 inside a name. The record must still serialise as valid JSON,
  // which is checked at the end.
  s.dns[2] = "bad\xff\xfe.example";
  auto cert = leaf(s);
  CertFacts f = certFacts(cert.get(), "", nullptr, kNow * 1000);
  // The email entry does not count, so the first ten DNS names fill the list and n10 and n11 are
  // dropped.
  ASSERT_EQ(f.names.size(), 10u);
  EXPECT_EQ(f.names[0], "n0.example");
  EXPECT_EQ(f.names[1], std::string(119, 'd') + "\u2026");
  EXPECT_EQ(f.names[9], "n9.example");
  EXPECT_EQ(f.subject, std::string(119, 's') + "\u2026");
  EXPECT_TRUE(isValidJson(dumpJson(toJson(f))));

  // An issuer without an organisation is known by its common name; a long
  // one is cut to 80 characters.
  KeyPtr key = newKey();
  CertSpec self;
  self.subject = {{NID_commonName, "router.local"}};
  auto selfSigned = makeCert(self, key.get(), nullptr, nullptr);
  // The time passed is 0, which does not matter here because only the issuer and the names are
  // read.
  EXPECT_EQ(certFacts(selfSigned.get(), "", nullptr, 0).issuer, "router.local");
  // With no subjectAltName the list is empty; the common name is not reported as a name.
  EXPECT_EQ(certFacts(selfSigned.get(), "", nullptr, 0).names, std::vector<std::string>{});
  self.subject = {{NID_organizationName, std::string(100, 'o')}, {NID_commonName, "x"}};
  auto longOrg = makeCert(self, key.get(), nullptr, nullptr);
  // A 100-character organisation is cut to 79 characters plus an ellipsis.
  EXPECT_EQ(certFacts(longOrg.get(), "", nullptr, 0).issuer, std::string(79, 'o') + "\u2026");
}

TEST_F(CertFactsTest, MatchesHost) {
  auto cert = leaf(leafSpec());
  struct Case {
    const char* host;
    bool match;
  };
  // Case is ignored. A wildcard matches exactly one label, so neither the bare parent nor two
  // labels match. IPs match only their exact IP entry, and IPv6 matches with or without brackets.
  // An empty host never matches.
  const Case cases[] = {
      {"shop.example", true},
      {"SHOP.Example", true},
      {"www.shop.example", true},
      {"img.cdn.example", true},
      {"a.img.cdn.example", false},  // a wildcard covers one label
      {"cdn.example", false},
      {"other.example", false},
      {"203.0.113.7", true},
      {"203.0.113.8", false},
      {"2001:db8::1", true},
      {"[2001:db8::1]", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(certMatchesHost(cert.get(), c.host), c.match) << c.host;

  // Without IP entries, an address spelled as a DNS name does not count.
  CertSpec s = leafSpec();
  s.ips.clear();
  s.dns = {"203.0.113.7"};
  // An address literal is compared only with IP entries, so a DNS entry that spells out the
  // address does not match.
  EXPECT_FALSE(certMatchesHost(leaf(s).get(), "203.0.113.7"));
}

// The words for what a real verification records, including the precedence
// when several problems apply at once.
TEST_F(CertFactsTest, ProblemFromVerification) {
  KeyPtr otherKey = newKey();
  struct Case {
    const char* name;
    int64_t notBefore;
    int64_t notAfter;
    bool selfSigned;
    bool trustCa;
    const char* host;
    const char* want;
  };
  const int64_t before = kNow - 30 * kDay, after = kNow + 90 * kDay;
  // A trusted, in-date leaf checked for the right host records nothing, so certProblem falls
  // through to other. The cases after it show that a date error is named before a wrong host or an
  // unknown issuer, and a wrong host before an unknown issuer.
  const Case cases[] = {
      {"accepted", before, after, false, true, "shop.example", "other"},
      {"wrong host", before, after, false, true, "other.example", "hostname"},
      {"unknown authority", before, after, false, false, "shop.example", "untrusted"},
      {"self-signed", before, after, true, false, "shop.example", "untrusted"},
      {"wrong host beats unknown authority", before, after, false, false, "other.example", "hostname"},
      {"expired", before, kNow - 2 * kHour, false, true, "shop.example", "expired"},
      {"expired beats wrong host", before, kNow - kHour, false, true, "other.example", "expired"},
      {"expired beats unknown authority", before, kNow - kHour, false, false, "shop.example", "expired"},
      {"not yet valid", kNow + kDay, after, false, true, "shop.example", "not_yet_valid"},
      {"not yet valid, wrong host", kNow + kDay, after, false, true, "other.example", "not_yet_valid"},
  };
  for (const auto& c : cases) {
    CertSpec s = leafSpec();
    s.notBefore = c.notBefore;
    s.notAfter = c.notAfter;
    // A self-signed leaf under a different key has no trusted issuer, whether or not the authority
    // is in the store.
    auto cert = c.selfSigned ? makeCert(s, otherKey.get(), nullptr, nullptr) : leaf(s);
    CertFailure failure = verify(cert.get(), c.trustCa, c.host);
    EXPECT_EQ(certProblem(failure, cert.get(), kNow * 1000), c.want) << c.name;
    // For the accepted case, also confirm that the verification itself recorded nothing.
    if (std::string(c.name) == "accepted") {
      EXPECT_TRUE(failure.verifyErrors.empty());
      EXPECT_FALSE(failure.hostMismatch);
    }
  }
}

// Recorded failures that verification alone would rarely combine.
TEST_F(CertFactsTest, ProblemPrecedence) {
  auto cert = leaf(leafSpec());  // valid from now - 30 days to now + 90 days
  const int64_t inside = kNow * 1000;
  // One day before the leaf's notBefore and one day after its notAfter.
  const int64_t beforeStart = (kNow - 31 * kDay) * 1000;
  const int64_t afterEnd = (kNow + 91 * kDay) * 1000;
  struct Case {
    const char* name;
    std::vector<int> errors;
    bool hostMismatch;
    int64_t nowMs;
    const char* want;
  };
  // Rule 1 looks at the leaf's notBefore, not at which date error was recorded: an expired error
  // before the start gives not_yet_valid, and a not-yet-valid error after the start gives expired.
  // When nothing names a cause, the leaf's own dates against now decide before other is given.
  const Case cases[] = {
      {"nothing recorded", {}, false, inside, "other"},
      {"nothing recorded, past the end", {}, false, afterEnd, "expired"},
      {"nothing recorded, before the start", {}, false, beforeStart, "not_yet_valid"},
      {"expired error while inside the leaf's dates", {X509_V_ERR_CERT_HAS_EXPIRED}, false, inside, "expired"},
      {"date error before the leaf's start", {X509_V_ERR_CERT_HAS_EXPIRED}, false, beforeStart, "not_yet_valid"},
      {"not-yet-valid error once started", {X509_V_ERR_CERT_NOT_YET_VALID}, false, inside, "expired"},
      {"hostname error recorded by OpenSSL", {X509_V_ERR_HOSTNAME_MISMATCH}, false, inside, "hostname"},
      {"IP mismatch recorded by OpenSSL", {X509_V_ERR_IP_ADDRESS_MISMATCH}, false, inside, "hostname"},
      {"date error first, whatever else", {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_CERT_HAS_EXPIRED},
       true, afterEnd, "expired"},
      {"untrusted beats the leaf's dates", {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT}, false, afterEnd, "untrusted"},
      {"chain with a self-signed root", {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN}, false, inside, "untrusted"},
      {"bad signature", {X509_V_ERR_CERT_SIGNATURE_FAILURE}, false, inside, "other"},
      {"bad signature, past the end", {X509_V_ERR_CERT_SIGNATURE_FAILURE}, false, afterEnd, "expired"},
  };
  for (const auto& c : cases) {
    CertFailure f;
    f.hostMismatch = c.hostMismatch;
    // Every error is recorded at depth 0; these cases do not vary the depth.
    for (int e : c.errors) f.verifyErrors.emplace_back(0, e);
    EXPECT_EQ(certProblem(f, cert.get(), c.nowMs), c.want) << c.name;
  }
}

TEST(TlsVersionName, Table) {
  struct Case {
    int version;
    const char* want;
  };
  const Case cases[] = {
      {SSL3_VERSION, "SSLv3"},     {TLS1_VERSION, "TLS 1.0"},   {TLS1_1_VERSION, "TLS 1.1"},
      {TLS1_2_VERSION, "TLS 1.2"}, {TLS1_3_VERSION, "TLS 1.3"}, {0x0305, "0x0305"},
      {0xFEFD, "0xFEFD"},          {0x0a, "0x000A"},            {0, "0x0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(tlsVersionName(c.version), c.want) << c.version;
}

}  // namespace
}  // namespace bm::checker
