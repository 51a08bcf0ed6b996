#pragma once
// The mail account's settings as the interface sends them and as they are
// stored, the rules that normalise and check them, and the account key that
// names the account's cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "mail/smtp/helo_name.h"
#include "mail/smtp/loopback.h"

namespace bm::mail {

struct Server {
  std::string host;  // a name or an IP literal, stored without brackets
  int64_t port = 0;
  std::string security;  // "tls", "starttls" or "none"
};

struct Config {
  std::string email;
  std::string name;
  std::string username;
  std::string provider;
  Server imap;
  Server smtp;
};

struct Folders {
  std::string inbox, sent, drafts, trash, archive, junk;
};

struct Account {
  Config config;
  Folders folders;
  bool gmail = false;
};

OrderedJson toJson(const Server& s);
OrderedJson toJson(const Config& c);
OrderedJson toJson(const Folders& f);
OrderedJson toJson(const Account& a);
// Missing keys read as empty; a key of the wrong type makes the whole
// record unreadable (nullopt), as a stored file or an argument that is not
// one of these records must be.
std::optional<Server> serverFromJson(const Json& j);
std::optional<Config> configFromJson(const Json& j);
std::optional<Folders> foldersFromJson(const Json& j);
std::optional<Account> accountFromJson(const Json& j);

Result<Config> normalizeConfig(Config c);
Result<Server> normalizeServer(Server s, std::string_view label, int64_t tlsPort, int64_t plainPort);
// One loopback rule for the settings check and the SMTP sign-in.
using smtp::heloName;
using smtp::isLoopback;

// 20 lower-case hex digits naming the account's cache folder: the first 10
// bytes of SHA-256 over lower-cased username, LF, lower-cased IMAP host,
// ":", IMAP port.
std::string accountKey(const Config& c);

}  // namespace bm::mail
