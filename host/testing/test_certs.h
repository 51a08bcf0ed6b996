#pragma once
// Certificates made in memory for TLS tests: a test authority, leaves it
// signs with chosen names and validity, and self-signed leaves. Keys are
// P-256, which is quick to generate even under the sanitizers.
//
//   bm::testing::TestCa ca;                                  // "Brindlemoor Test CA"
//   auto good = ca.leaf({"shop.test", "www.shop.test"});     // valid now
//   auto old = ca.leaf(bm::testing::LeafSpec::expired({"old.test"}));
//   auto soon = ca.leaf(bm::testing::LeafSpec::expiringIn({"soon.test"}, 36h));
//   auto own = bm::testing::selfSigned({"self.test"});
//   curl_blob trust{ca.pem().data(), ca.pem().size(), CURL_BLOB_COPY};  // CAINFO_BLOB

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

namespace bm::testing {

using SystemTime = std::chrono::system_clock::time_point;

// A certificate and its private key. Cheap to copy; the OpenSSL objects are
// shared and never changed after creation.
class CertKey {
 public:
  CertKey() = default;
  CertKey(std::shared_ptr<X509> cert, std::shared_ptr<EVP_PKEY> key);

  explicit operator bool() const { return cert_ != nullptr; }
  X509* cert() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  std::string certPem() const;
  std::string keyPem() const;

 private:
  std::shared_ptr<X509> cert_;
  std::shared_ptr<EVP_PKEY> key_;
};

struct LeafSpec {
  std::vector<std::string> dnsNames;  // subjectAltName DNS entries, in order
  std::vector<std::string> ipAddresses;  // subjectAltName IP entries ("127.0.0.1", "::1")
  std::string commonName;             // empty: the first DNS name
  std::vector<std::string> organizations;  // subject O= entries
  SystemTime notBefore = std::chrono::system_clock::now() - std::chrono::hours(1);
  SystemTime notAfter = std::chrono::system_clock::now() + std::chrono::days(90);

  LeafSpec() = default;
  LeafSpec(std::initializer_list<std::string> names) : dnsNames(names) {}
  explicit LeafSpec(std::vector<std::string> names) : dnsNames(std::move(names)) {}

  // Ended yesterday, started a month ago.
  static LeafSpec expired(std::vector<std::string> names);
  // Starts tomorrow.
  static LeafSpec notYetValid(std::vector<std::string> names);
  // Valid now, ends `left` from now.
  static LeafSpec expiringIn(std::vector<std::string> names, std::chrono::seconds left);
};

// A certificate authority for tests. The issuer name of its leaves is its
// subject: CN=commonName plus one O= per organisation, in order.
class TestCa {
 public:
  explicit TestCa(std::string commonName = "Brindlemoor Test CA", std::vector<std::string> organizations = {});

  // The authority's certificate in PEM, for the client's trust store.
  const std::string& pem() const { return pem_; }
  const CertKey& root() const { return root_; }

  // A leaf signed by this authority. Never fails for sane input; a broken
  // OpenSSL call aborts the test program with the reason.
  CertKey leaf(const LeafSpec& spec) const;

 private:
  CertKey root_;
  std::string pem_;
};

// A leaf that signs itself (issuer = subject), trusted by nobody.
CertKey selfSigned(const LeafSpec& spec);

}  // namespace bm::testing
