/*
 * Converts account records to and from JSON, normalises and checks user-entered settings, and
 * derives the account key. The readers accept a missing or null key as empty but refuse a value of
 * another type. normalizeConfig trims the fields, requires one bare address, defaults the username
 * to that address, and runs normalizeServer on both servers with their own default ports.
 * normalizeServer applies its host, security, port and loopback rules in that order, and its first
 * failure is the one reported.
 */
#include "mail/engine/config.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>

#include "mail/address.h"
#include "mail/engine/errors.h"
#include "mail/text.h"

namespace bm::mail {

namespace {

std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// The string at `key`, "" when absent; nullopt when present with another type.
std::optional<std::string> stringAt(const Json& j, const char* key) {
  auto it = j.find(key);
  // A null value is treated like an absent key.
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

OrderedJson toJson(const Server& s) {
  OrderedJson j;
  j["host"] = s.host;
  j["port"] = s.port;
  j["security"] = s.security;
  return j;
}

OrderedJson toJson(const Config& c) {
  OrderedJson j;
  j["email"] = c.email;
  j["name"] = c.name;
  j["username"] = c.username;
  j["provider"] = c.provider;
  j["imap"] = toJson(c.imap);
  j["smtp"] = toJson(c.smtp);
  return j;
}

OrderedJson toJson(const Folders& f) {
  OrderedJson j;
  j["inbox"] = f.inbox;
  j["sent"] = f.sent;
  j["drafts"] = f.drafts;
  j["trash"] = f.trash;
  j["archive"] = f.archive;
  j["junk"] = f.junk;
  return j;
}

OrderedJson toJson(const Account& a) {
  OrderedJson j;
  j["config"] = toJson(a.config);
  j["folders"] = toJson(a.folders);
  j["gmail"] = a.gmail;
  return j;
}

std::optional<Server> serverFromJson(const Json& j) {
  // A missing server is a default Server with port 0 and an empty host. normalizeServer later
  // fills the port and refuses the empty host.
  if (j.is_null()) return Server{};
  if (!j.is_object()) return std::nullopt;
  Server s;
  auto host = stringAt(j, "host");
  auto security = stringAt(j, "security");
  if (!host || !security) return std::nullopt;
  s.host = *host;
  s.security = *security;
  // Worked values: 993.0 passes the whole-number test and becomes 993, while 993.5 is refused.
  // 1e300 and 18446744073709551615 both become -1.
  if (auto it = j.find("port"); it != j.end() && !it->is_null()) {
    // A port must be a whole number; anything out of range is left for
    // normalizeServer to refuse with its own message.
    // Out-of-range values become -1, which normalizeServer refuses; a
    // number is never cast from a double it cannot hold.
    if (it->is_number_unsigned()) s.port = it->get<uint64_t>() <= 65535 ? static_cast<int64_t>(it->get<uint64_t>()) : -1;
    else if (it->is_number_integer()) s.port = it->get<int64_t>();
    else if (!it->is_number_float()) return std::nullopt;
    else if (double d = it->get<double>(); d != std::floor(d)) return std::nullopt;
    else s.port = d >= 0 && d <= 65535 ? static_cast<int64_t>(d) : -1;
  }
  return s;
}

std::optional<Config> configFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Config c;
  auto email = stringAt(j, "email"), name = stringAt(j, "name"), user = stringAt(j, "username"),
       provider = stringAt(j, "provider");
  if (!email || !name || !user || !provider) return std::nullopt;
  c.email = *email, c.name = *name, c.username = *user, c.provider = *provider;
  // j.value gives null for a missing key, which serverFromJson reads as an empty server.
  auto imap = serverFromJson(j.value("imap", Json()));
  auto smtp = serverFromJson(j.value("smtp", Json()));
  if (!imap || !smtp) return std::nullopt;
  c.imap = *imap, c.smtp = *smtp;
  return c;
}

std::optional<Folders> foldersFromJson(const Json& j) {
  if (j.is_null()) return Folders{};
  if (!j.is_object()) return std::nullopt;
  Folders f;
  std::pair<const char*, std::string*> fields[] = {{"inbox", &f.inbox}, {"sent", &f.sent},       {"drafts", &f.drafts},
                                                   {"trash", &f.trash}, {"archive", &f.archive}, {"junk", &f.junk}};
  for (auto& [key, field] : fields) {
    auto v = stringAt(j, key);
    if (!v) return std::nullopt;
    *field = *v;
  }
  return f;
}

std::optional<Account> accountFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto config = configFromJson(j.value("config", Json()));
  auto folders = foldersFromJson(j.value("folders", Json()));
  if (!config || !folders) return std::nullopt;
  // gmail stays false unless a boolean is present.
  Account a{*config, *folders, false};
  if (auto it = j.find("gmail"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    a.gmail = it->get<bool>();
  }
  return a;
}

Result<Server> normalizeServer(Server s, std::string_view label, int64_t tlsPort, int64_t plainPort) {
  s.host = trimmed(s.host);
  // Only one trailing dot is removed; for example, "imap.shop.net." becomes "imap.shop.net".
  if (!s.host.empty() && s.host.back() == '.') s.host.pop_back();
  // One pair of brackets around an IPv6 literal is how people write it; the
  // stream dials and names the bare address.
  if (s.host.size() >= 2 && s.host.front() == '[' && s.host.back() == ']') s.host = s.host.substr(1, s.host.size() - 2);
  s.security = asciiLower(trimmed(s.security));
  // An empty security setting means tls.
  if (s.security.empty()) s.security = "tls";
  // The host is checked before the security setting, so a host with a space and an unknown
  // security setting reports missing_host.
  if (s.host.empty() || s.host.find_first_of(" /\\@") != std::string::npos)
    return std::unexpected(userError(err::missingHost, {std::string(label)}));
  if (s.security != "tls" && s.security != "starttls" && s.security != "none")
    return std::unexpected(userError(err::unknownSecurity, {std::string(label), s.security}));
  // Port 0 means unset. tls takes tlsPort, while starttls and none take plainPort; for IMAP with
  // starttls that gives 143.
  if (s.port == 0) s.port = s.security == "tls" ? tlsPort : plainPort;
  if (s.port < 1 || s.port > 65535) return std::unexpected(userError(err::badPort, {std::string(label)}));
  // The loopback rule runs last, after the port is known to be valid.
  if (s.security == "none" && !isLoopback(s.host)) return std::unexpected(userError(err::plaintextRemote, {s.host}));
  return s;
}

Result<Config> normalizeConfig(Config c) {
  c.email = trimmed(c.email);
  // cleanHeaderText cleans the display name; the tests show that a CR LF inside it becomes two
  // spaces.
  c.name = cleanHeaderText(c.name);
  c.username = trimmed(c.username);
  c.provider = asciiLower(trimmed(c.provider));
  auto parsed = parseAddressList(c.email);
  // The trimmed text must parse to exactly one address, equal to itself, with no display name and
  // containing '@'. "Ann <ann@…>" fails on the name, and "<ann@…>" fails because the parsed email
  // differs from the text.
  if (!parsed || parsed->size() != 1 || (*parsed)[0].email != c.email || !(*parsed)[0].name.empty() ||
      c.email.find('@') == std::string::npos)
    return std::unexpected(userError(err::invalidEmail));
  // The username is filled only after the email has been trimmed and checked, so it gets the clean
  // address.
  if (c.username.empty()) c.username = c.email;
  auto imap = normalizeServer(c.imap, "IMAP", 993, 143);
  if (!imap) return std::unexpected(imap.error());
  auto smtp = normalizeServer(c.smtp, "SMTP", 465, 587);
  if (!smtp) return std::unexpected(smtp.error());
  c.imap = *imap;
  c.smtp = *smtp;
  return c;
}

std::string accountKey(const Config& c) {
  // Username and host are lower-cased but the port is kept, so case changes give the same key and
  // another port gives a different one. The email is not part of the key.
  std::string text = asciiLower(c.username) + "\n" + asciiLower(c.imap.host) + ":" + std::to_string(c.imap.port);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned len = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Takes only the first 10 digest bytes and writes each as two hex digits, high nibble first,
  // which gives 20 characters.
  for (int i = 0; i < 10; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace bm::mail
