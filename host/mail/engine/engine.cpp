/*
 * Manages the one stored mail account: Connect checks a new configuration against both servers and
 * then stores the sealed password and the account JSON; Status reads what is stored; Disconnect
 * removes it; withIMAP runs every IMAP operation on a single cached connection. The account and
 * password are read from disk lazily and cached in acct_ and pass_. Methods named Locked expect
 * mu_ to be held already. The sealed secret opens only with the mail purpose, using the configured
 * sealer or, when none is set, the default one. Failures go through the connection classifiers:
 * transport errors are redialled once, protocol errors drop the connection, and user errors pass
 * through as they are.
 */
#include "mail/engine/engine.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include "base/fs.h"
#include "mail/engine/errors.h"
#include "mail/engine/files.h"
#include "mail/engine/folders.h"
#include "mail/engine/smtp_conn.h"
#include "mail/text.h"
#include "seal/seal.h"

namespace bm::mail {

namespace {

// Size caps: 1 << 20 is 1,048,576 bytes for account.json, and 64 << 10 is 65,536 bytes for
// secret.bin. readMailFile rejects anything larger as tooLarge.
constexpr size_t kMaxAccountBytes = 1u << 20;
constexpr size_t kMaxSecretBytes = 64u << 10;

void wipe(std::string& s) {
  // OPENSSL_cleanse overwrites the bytes in a way the optimiser cannot remove. clear() then
  // empties the string, and an empty pass_ means no password is loaded.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link named secret.bin counts as present even if it
  // points nowhere.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

OrderedJson toJson(const MailStatus& s) {
  OrderedJson j;
  j["connected"] = s.connected;
  // The config key is left out when there is no config, and the error key when the error is empty.
  if (s.config) j["config"] = toJson(*s.config);
  j["folders"] = toJson(s.folders);
  if (!s.error.empty()) j["error"] = s.error;
  return j;
}

OrderedJson toJson(const ListResult& r) {
  OrderedJson j;
  j["folder"] = r.folder;
  OrderedJson list = OrderedJson::array();
  for (const auto& h : r.messages) list.push_back(toJson(h));
  j["messages"] = std::move(list);
  j["total"] = r.total;
  j["synced"] = r.synced;
  return j;
}

Engine::Engine(EngineOptions o) : o_(std::move(o)) {
  // Missing options fall back to the system clock and the background context.
  if (!o_.now) o_.now = [] { return std::chrono::system_clock::now(); };
  if (!o_.life) o_.life = Context::background();
}

Engine::~Engine() {
  // Close takes mu_ itself, so the lock here is taken only after it returns. Holding a std::mutex
  // across both calls would deadlock.
  Close();
  std::lock_guard lock(mu_);
  forgetPasswordLocked();
}

std::chrono::system_clock::time_point Engine::now() const { return o_.now(); }

DialSettings Engine::dialSettings() const { return DialSettings{o_.timeout, o_.roots, o_.life}; }

std::string Engine::cacheKeyDir(const Account& a) const {
  // For example, with dir "/m" this gives "/m/cache/" followed by the account's key. Each account
  // key has its own cache tree.
  return joinPath(joinPath(o_.dir, "cache"), accountKey(a.config));
}

void Engine::dropConnLocked(bool sayGoodbye) {
  if (!conn_) return;
  // true sends LOGOUT first. false only closes, for a connection that is dead or out of step and
  // so cannot be trusted with another command.
  if (sayGoodbye) logout(*conn_);
  else conn_->close();
  conn_.reset();
}

void Engine::forgetPasswordLocked() { wipe(pass_); }

// --- The two account files -------------------------------------------------

Result<Account> Engine::readAccount() {
  auto text = readMailFile(joinPath(o_.dir, "account.json"), kMaxAccountBytes);
  if (!text) {
    // A missing or oversized account file means "not connected", not an I/O error. Other read
    // failures pass through as they are.
    if (text.error().is(kNotFound) || text.error().is(code::tooLarge)) return std::unexpected(userError(err::notConnected));
    return std::unexpected(text.error());
  }
  auto j = parseJson(*text);
  auto a = j ? accountFromJson(*j) : std::nullopt;
  // Unparsable JSON, a document that does not form an account, or an empty email all read as not
  // connected.
  if (!a || a->config.email.empty()) return std::unexpected(userError(err::notConnected));
  // An account without a secret file is not connected. Status checks only that the file exists,
  // not that it opens.
  if (!fileExists(joinPath(o_.dir, "secret.bin"))) return std::unexpected(userError(err::notConnected));
  return *a;
}

Result<std::string> Engine::readSecret() {
  auto blob = readMailFile(joinPath(o_.dir, "secret.bin"), kMaxSecretBytes);
  if (!blob) {
    if (blob.error().is(kNotFound)) return std::unexpected(userError(err::notConnected));
    // Unlike account.json, an oversized secret is reported as unreadable, because the account
    // itself is present.
    if (blob.error().is(code::tooLarge)) return std::unexpected(userError(err::secretUnreadable));
    return std::unexpected(blob.error());
  }
  auto opened = o_.sealer ? seal::Open(*blob, seal::kMailPurpose, *o_.sealer) : seal::Open(*blob, seal::kMailPurpose);
  // A wrong purpose, the wrong key and damaged bytes all give the same error, and the file is left
  // on disk.
  if (!opened) return std::unexpected(userError(err::secretUnreadable));
  return std::move(*opened);
}

bm::Status Engine::writeSecret(const std::string& password) {
  // An empty password is never sealed, so an empty pass_ always means "not loaded".
  if (password.empty()) return fail(code::invalid, "empty secret");
  auto blob = o_.sealer ? seal::Seal(password, seal::kMailPurpose, *o_.sealer) : seal::Seal(password, seal::kMailPurpose);
  if (!blob) return std::unexpected(blob.error());
  return writeMailFile(joinPath(o_.dir, "secret.bin"), *blob, Durability::Durable);
}

bm::Status Engine::writeAccount(const Account& a) {
  return writeMailFile(joinPath(o_.dir, "account.json"), dumpJson(toJson(a), 2), Durability::Durable);
}

Result<Account> Engine::accountLocked() {
  // Only a successful read is cached. A failure is read again from disk on the next call.
  if (acct_) return *acct_;
  auto a = readAccount();
  if (a) acct_ = *a;
  return a;
}

Result<std::string> Engine::passwordLocked() {
  if (!pass_.empty()) return pass_;
  auto p = readSecret();
  if (p) pass_ = *p;
  return p;
}

// --- Account operations ----------------------------------------------------

Result<MailStatus> Engine::Connect(const Config& config, const std::string& password) {
  auto c = normalizeConfig(config);
  if (!c) return std::unexpected(c.error());
  if (password.empty()) return std::unexpected(userError(err::missingPassword));
  auto conn = dialIMAP(password, *c, dialSettings());
  if (!conn) return std::unexpected(conn.error());

  (*conn)->stream->arm();
  // The mailbox list and the Gmail capability are asked for while the stream is armed. The
  // capability is asked for only if the list succeeded, and otherwise counts as a false answer.
  auto boxes = (*conn)->client->list();
  auto gmailCap = boxes ? (*conn)->client->hasCapability("X-GM-EXT-1") : Result<bool>(false);
  (*conn)->stream->disarm();
  if (!boxes || !gmailCap) {
    // Whichever of the two failed. If the list failed, the capability was never asked for.
    const Error& e = boxes ? gmailCap.error() : boxes.error();
    logout(**conn);
    return std::unexpected(isTransportErr(e) ? lostErr(c->imap) : errServer(c->imap, e));
  }
  bool gmail = c->provider == "gmail" || *gmailCap;
  // SMTP is checked before mu_ is taken and before anything is written, so a bad SMTP setting
  // leaves the stored account and the cache as they were.
  if (auto smtp = checkSMTP(password, *c, dialSettings()); !smtp) {
    logout(**conn);
    return std::unexpected(smtp.error());
  }
  std::vector<MailboxInfo> infos;
  for (auto& b : *boxes) infos.push_back({b.name, b.attributes});
  Account next{*c, detectFolders(infos, gmail), gmail};

  // From here on the stored state changes. The network work above ran without the lock.
  std::lock_guard lock(mu_);
  dropConnLocked(true);
  // Moving to a different account key deletes the old account's cache. A failed deletion is
  // ignored.
  if (auto old = readAccount(); old && accountKey(old->config) != accountKey(next.config))
    (void)removeMailTree(cacheKeyDir(*old));
  if (auto st = writeSecret(password); !st) {
    logout(**conn);
    return std::unexpected(userError(err::saveSecretFailed, {oneLine(st.error().message)}));
  }
  // If the account cannot be written, the new secret just written is removed, so it is not left
  // beside the previous account file.
  if (auto st = writeAccount(next); !st) {
    (void)removeMailFile(joinPath(o_.dir, "secret.bin"));
    logout(**conn);
    return std::unexpected(userError(err::saveAccountFailed, {oneLine(st.error().message)}));
  }
  conn_ = std::move(*conn);
  acct_ = next;
  // The old password is wiped in place before the new one is assigned.
  forgetPasswordLocked();
  pass_ = password;
  return MailStatus{true, next.config, next.folders, ""};
}

MailStatus Engine::Status() {
  std::lock_guard lock(mu_);
  auto a = accountLocked();
  if (!a) {
    // Not being connected is normal and gives an empty status. Any other read failure is shown in
    // the error field, with connected false.
    if (a.error().is(err::notConnected)) return MailStatus{};
    MailStatus s;
    s.error = a.error().text();
    return s;
  }
  return MailStatus{true, a->config, a->folders, ""};
}

bm::Status Engine::Disconnect() {
  std::lock_guard lock(mu_);
  dropConnLocked(true);
  acct_.reset();
  forgetPasswordLocked();
  // All three go, whatever fails; the day's send count stays so that
  // disconnecting never resets the daily limit.
  bm::Status results[] = {removeMailFile(joinPath(o_.dir, "secret.bin")),
                          removeMailFile(joinPath(o_.dir, "account.json")),
                          removeMailTree(joinPath(o_.dir, "cache"))};
  // The array is built in full before the loop, so all three removals run. Only the first failure
  // is reported.
  for (auto& r : results)
    if (!r) return std::unexpected(userError(err::removeFailed, {oneLine(r.error().message)}));
  return {};
}

void Engine::Close() {
  std::lock_guard lock(mu_);
  dropConnLocked(true);
}

bm::Status Engine::withIMAP(const ImapOp& op) {
  std::lock_guard lock(mu_);
  auto acct = accountLocked();
  if (!acct) return std::unexpected(acct.error());
  const Server& server = acct->config.imap;
  // At most two attempts: the first, and one redial after a transport failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A connection that is no longer alive is closed without LOGOUT, since nothing it answers can
    // be relied on.
    if (conn_ && !conn_->alive()) dropConnLocked(false);
    if (!conn_) {
      auto pass = passwordLocked();
      if (!pass) return std::unexpected(pass.error());
      auto dialled = dialIMAP(*pass, acct->config, dialSettings());
      if (!dialled) return std::unexpected(dialled.error());
      conn_ = std::move(*dialled);
    }
    conn_->stream->arm();
    auto r = op(*conn_, *acct);
    // conn_ is checked again because it may be gone by the time op returns.
    if (conn_) conn_->stream->disarm();
    if (r) return r;
    const Error& e = r.error();
    // A transport failure drops the connection and tries again. A second one falls through to
    // lostErr after the loop.
    if (isTransportErr(e)) {
      dropConnLocked(false);
      continue;
    }
    // User errors pass through unchanged, and the connection is kept.
    if (isUserError(e)) return r;
    // An answer we could not read leaves the connection out of step: the
    // next command would read the rest of it. Drop it; do not retry.
    if (isProtocolErr(e)) dropConnLocked(false);
    // This is a server refusal carrying a detail. The connection is kept unless the answer was
    // unreadable.
    return std::unexpected(errServer(server, e));
  }
  // Reached only after two transport failures in a row.
  return std::unexpected(lostErr(server));
}

}  // namespace bm::mail
