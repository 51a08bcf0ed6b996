/*
 * Creates throwaway certificates with OpenSSL for TLS tests. It makes a self-signed P-256 root
 * (TestCa) and leaf certificates signed by that root or by their own key. Each result is a CertKey
 * that pairs the certificate with its private key. Every certificate starts from skeleton, gets
 * its extensions through addExt and is signed with SHA-256. Any OpenSSL failure prints the error
 * and aborts.
 */
#include "testing/test_certs.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace bm::testing {

namespace {

// Prints the oldest queued OpenSSL error with the name of what failed, then aborts.
[[noreturn]] void die(const char* what) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  std::fprintf(stderr, "test certificates: %s failed: %s\n", what, buf);
  std::abort();
}

// OpenSSL reports failure as 0 or a negative value, and both abort.
void check(int ok, const char* what) {
  if (ok <= 0) die(what);
}

std::shared_ptr<EVP_PKEY> newKey() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) die("EVP_EC_gen");
  return {k, EVP_PKEY_free};
}

// Adds one O entry per organization, then CN; an empty cn leaves CN out.
void setName(X509_NAME* name, const std::string& cn, const std::vector<std::string>& orgs) {
  for (const auto& o : orgs)
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(o.c_str()),
                                     -1, -1, 0),
          "adding O=");
  if (!cn.empty())
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0),
          "adding CN=");
}

void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Passing the issuer lets the authority key identifier be taken from the issuer's subject key
  // identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) die("building an extension");
  check(X509_add_ext(cert, ext, -1), "X509_add_ext");
  X509_EXTENSION_free(ext);
}

void setTime(ASN1_TIME* field, SystemTime t) {
  if (!ASN1_TIME_set(field, std::chrono::system_clock::to_time_t(t))) die("ASN1_TIME_set");
}

// A fresh certificate skeleton: version 3, random serial, subject, validity
// and public key. The caller adds extensions and signs.
std::shared_ptr<X509> skeleton(EVP_PKEY* key, const std::string& cn, const std::vector<std::string>& orgs,
                               SystemTime notBefore, SystemTime notAfter) {
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  if (!cert) die("X509_new");
  // The value 2 means X.509 version 3, because the field counts from zero.
  check(X509_set_version(cert.get(), 2), "X509_set_version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
  // Clearing the top bit keeps the 16-byte serial a positive DER integer.
  serial[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) die("setting the serial");
  BN_free(bn);
  setName(X509_get_subject_name(cert.get()), cn, orgs);
  setTime(X509_getm_notBefore(cert.get()), notBefore);
  setTime(X509_getm_notAfter(cert.get()), notAfter);
  check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");
  return cert;
}

std::string sanText(const LeafSpec& spec) {
  std::string san;
  for (const auto& n : spec.dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + n;
  for (const auto& a : spec.ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + a;
  return san;
}

// With no issuer, the certificate names itself as issuer and is signed with its own key. Otherwise
// the issuer's subject becomes its issuer name and the issuer's key signs it.
CertKey makeLeaf(const LeafSpec& spec, const CertKey* issuer) {
  auto key = newKey();
  // An empty commonName takes the first DNS name. With no DNS names either, CN is left out.
  std::string cn = spec.commonName.empty() && !spec.dnsNames.empty() ? spec.dnsNames.front() : spec.commonName;
  auto cert = skeleton(key.get(), cn, spec.organizations, spec.notBefore, spec.notAfter);
  X509* signer = issuer ? issuer->cert() : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "X509_set_issuer_name");
  addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
  addExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  addExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Only a leaf signed by a CA gets an authority key identifier.
  if (issuer) addExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (auto san = sanText(spec); !san.empty()) addExt(cert.get(), signer, NID_subject_alt_name, san);
  check(X509_sign(cert.get(), issuer ? issuer->key() : key.get(), EVP_sha256()), "X509_sign");
  return CertKey(std::move(cert), std::move(key));
}

// Copies everything written to the memory BIO, then frees the BIO.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

CertKey::CertKey(std::shared_ptr<X509> cert, std::shared_ptr<EVP_PKEY> key)
    : cert_(std::move(cert)), key_(std::move(key)) {}

std::string CertKey::certPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  check(PEM_write_bio_X509(bio, cert_.get()), "PEM_write_bio_X509");
  return bioText(bio);
}

std::string CertKey::keyPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  check(PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr),
        "PEM_write_bio_PrivateKey");
  return bioText(bio);
}

LeafSpec LeafSpec::expired(std::vector<std::string> names) {
  LeafSpec s(std::move(names));
  auto now = std::chrono::system_clock::now();
  // Valid from 30 days ago until yesterday.
  s.notBefore = now - std::chrono::days(30);
  s.notAfter = now - std::chrono::days(1);
  return s;
}

LeafSpec LeafSpec::notYetValid(std::vector<std::string> names) {
  LeafSpec s(std::move(names));
  auto now = std::chrono::system_clock::now();
  // Begins tomorrow and lasts 90 days.
  s.notBefore = now + std::chrono::days(1);
  s.notAfter = now + std::chrono::days(91);
  return s;
}

LeafSpec LeafSpec::expiringIn(std::vector<std::string> names, std::chrono::seconds left) {
  LeafSpec s(std::move(names));
  // Only the end changes; notBefore keeps the spec's value.
  s.notAfter = std::chrono::system_clock::now() + left;
  return s;
}

TestCa::TestCa(std::string commonName, std::vector<std::string> organizations) {
  auto key = newKey();
  auto now = std::chrono::system_clock::now();
  // The root is valid from 365 days ago until 3650 days ahead.
  auto cert = skeleton(key.get(), commonName, organizations, now - std::chrono::days(365),
                       now + std::chrono::days(3650));
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())), "X509_set_issuer_name");
  // CA:TRUE and keyCertSign let this root sign the certificates made by leaf().
  addExt(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExt(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExt(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()), "X509_sign");
  root_ = CertKey(std::move(cert), std::move(key));
  // The root's PEM is made once here and kept in pem_.
  pem_ = root_.certPem();
}

CertKey TestCa::leaf(const LeafSpec& spec) const { return makeLeaf(spec, &root_); }

CertKey selfSigned(const LeafSpec& spec) { return makeLeaf(spec, nullptr); }

}  // namespace bm::testing
