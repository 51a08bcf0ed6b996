#pragma once
// The mail engine: one mail account for the current user, its sealed
// password, one IMAP connection kept between operations, and the local
// cache of each folder role.
//
// What it guards: the password of the user's real mailbox. It is sealed on
// disk for this user (its own purpose, never the workspace's), held in
// memory only while an account is loaded and wiped when replaced, sent only
// over verified TLS (or in the clear to this computer when the user chose
// that), and never put in a log, an error text or a file in the clear.
//
// Locks: `mu_` covers every IMAP operation whole, network included, so the
// one connection is never shared; `sendMu_` serialises sends and is always
// taken before `mu_`. Connect does its network work before taking `mu_`, so
// a failing Connect leaves the stored account, the connection and the cache
// as they were.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/context.h"
#include "base/random.h"
#include "base/error.h"
#include "mail/engine/cache.h"
#include "mail/engine/config.h"
#include "mail/compose/local_time.h"
#include "mail/compose/outgoing.h"
#include "mail/engine/connection.h"
#include "mail/reader.h"
#include "mail/records.h"

namespace bm::platform {
class UserSealer;
}

namespace bm::mail {

// What Connect and Status answer (named apart from bm::Status, the result
// of an operation without a value).
struct MailStatus {
  bool connected = false;
  std::optional<Config> config;
  Folders folders;
  std::string error;  // omitted when empty
};
OrderedJson toJson(const MailStatus& s);

struct ListResult {
  std::string folder;
  std::vector<Header> messages;
  int64_t total = 0;
  int64_t synced = 0;
};
OrderedJson toJson(const ListResult& r);

struct EngineOptions {
  std::string dir;  // the mail folder
  std::chrono::milliseconds timeout{20000};
  // Local time now; message dates, sync stamps and the day's send count.
  std::function<std::chrono::system_clock::time_point()> now = {};
  // Roots trusted for the servers; null: the system's. Tests only.
  std::shared_ptr<X509_STORE> roots = nullptr;
  // Cancelled at shutdown so that no wait outlives the program.
  ContextPtr life = nullptr;
  // Seals the password; null: the current user's sealer.
  std::shared_ptr<const platform::UserSealer> sealer = nullptr;
  FileFaults* cacheFaults = nullptr;  // test seam for cache writes
  // The local zone of message dates and the day's send count; the
  // system's when null.
  const LocalZone* zone = nullptr;
  RandomSource* random = nullptr;     // tokens and boundaries; the system's when null
  FileFaults* counterFaults = nullptr;  // test seam for the day's send count
};

class Engine {
 public:
  explicit Engine(EngineOptions o);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Result<MailStatus> Connect(const Config& config, const std::string& password);
  MailStatus Status();
  bm::Status Disconnect();
  void Close();

  Result<ListResult> List(const std::string& role, int64_t limit);
  bm::Status Flag(const std::string& role, uint32_t uid, const std::string& flag);
  bm::Status Move(const std::string& from, uint32_t uid, const std::string& to);
  // An opened message: from the role's cache without the network when it
  // is there, else downloaded, parsed and cached.
  Result<Body> BodyOf(const std::string& role, uint32_t uid);
  // One part's bytes in padded Base64; downloaded every time, never cached.
  Result<std::string> Attachment(const std::string& role, uint32_t uid, int64_t index);
  // Composes, checks the outreach guards, reserves the day's allowance,
  // sends over a new SMTP session and files a copy in Sent.
  Result<SendResult> Send(const Outgoing& out);

  using ImapOp = std::function<bm::Status(ImapConn&, const Account&)>;
  // The one way an IMAP operation runs: under the lock, on a live
  // connection, redialling once when the connection turns out dead.
  bm::Status withIMAP(const ImapOp& op);

  const std::string& dir() const { return o_.dir; }
  std::string cacheKeyDir(const Account& a) const;
  std::chrono::system_clock::time_point now() const;

 private:
  Result<ParsedMessage> fetchParsed(ImapConn& conn, const Account& acct, const std::string& role, uint32_t uid,
                                    int wanted);
  bool appendToSent(const Account& acct, const std::string& raw, int64_t nowMs);
  Result<Account> accountLocked();
  Result<std::string> passwordLocked();
  Result<Account> readAccount();
  Result<std::string> readSecret();
  bm::Status writeSecret(const std::string& password);
  bm::Status writeAccount(const Account& a);
  void dropConnLocked(bool sayGoodbye);
  void forgetPasswordLocked();
  DialSettings dialSettings() const;

  EngineOptions o_;
  std::mutex mu_;
  std::mutex sendMu_;
  std::unique_ptr<ImapConn> conn_;
  std::optional<Account> acct_;
  std::string pass_;
};

}  // namespace bm::mail
