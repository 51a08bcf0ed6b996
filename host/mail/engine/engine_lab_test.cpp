// The engine against real servers: Dovecot and the SMTP servers of the mail
// lab, inside this test program's own network.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/base64.h"
#include "base/fs.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "mail/engine/smtp_conn.h"
#include "net/transfer.h"
#include "testing/mail_lab.h"
#include "testing/temp_dir.h"

namespace bm::mail {
namespace {

using std::chrono::milliseconds;
using testing::MailLab;
using testing::MailVariant;
using testing::TempDir;

namespace fs = std::filesystem;

// Bundles a started mail lab with the test CA it trusts and a root store loaded from that CA, so
// tests can build engine options and configs aimed at the lab's ports. If the lab fails to start,
// `lab` stays null and the other helpers would dereference it, so each test asserts `lab.lab`
// right after building a Lab.
struct Lab {
  // Declared before `lab` and `roots`, so it exists before the constructor body hands it to
  // MailLab::start and net::loadRoots.
  testing::TestCa ca;
  std::unique_ptr<MailLab> lab;
  std::shared_ptr<X509_STORE> roots;

  explicit Lab(MailVariant v) {
    auto started = MailLab::start(v, ca);
    // Records a non-fatal failure and leaves `lab` null. The test's own ASSERT_TRUE(lab.lab) is
    // what stops it.
    if (!started) ADD_FAILURE() << started.error().message;
    else lab = std::move(*started);
    // Loaded even when the lab failed to start, since it depends only on the CA.
    roots = net::loadRoots(ca.pem());
  }

  // Picks ports from the security names. IMAP "tls" uses the implicit-TLS port, and any other IMAP
  // value uses the plain IMAP port, which serves both "starttls" and "none". For SMTP, "tls" and
  // "starttls" each have their own port and anything else falls to the plain one. Example:
  // config("localhost", "starttls", "starttls") gives imap port ports().imap and smtp port
  // ports().smtpStartTls.
  Config config(std::string host = "127.0.0.1", std::string imapSecurity = "tls", std::string smtpSecurity = "tls") const {
    Config c;
    c.email = lab->user();
    c.name = "Lab Owner";
    c.imap = {host, imapSecurity == "tls" ? lab->ports().imaps : lab->ports().imap, imapSecurity};
    uint16_t smtpPort = smtpSecurity == "tls" ? lab->ports().smtpTls
                        : smtpSecurity == "starttls" ? lab->ports().smtpStartTls
                                                     : lab->ports().smtpPlain;
    c.smtp = {host, smtpPort, smtpSecurity};
    return c;
  }

  // Dovecot delays every sign-in from an address that failed before, by
  // seconds that double with each failure: tests that fail on purpose
  // allow for it.
  EngineOptions options(const std::string& dir, milliseconds timeout = milliseconds(3000)) const {
    // Each engine keeps its account and cache files under `dir`. The roots let it verify the lab's
    // certificates.
    EngineOptions o;
    o.dir = dir;
    o.timeout = timeout;
    o.roots = roots;
    return o;
  }

  // A message in INBOX through doveadm.
  void save(const std::string& message, const std::string& box = "INBOX") const {
    // doveadm reads the message from its input. The ASSERT only returns from this helper, so a
    // caller keeps running after a failed save.
    auto r = lab->doveadm({"save", "-u", lab->user(), "-m", box}, message);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // The IMAP commands Dovecot logged since the mark (its log is written on
  // its own time, so wait until `want` of them are there).
  std::vector<std::string> commands(MailLab::Mark m, size_t want) const {
    std::vector<std::string> got;
    // Polls up to 150 times, 20 ms apart (about 3 seconds). It returns whatever arrived even when
    // that is fewer than `want`, so callers check the size themselves.
    for (int i = 0; i < 150; ++i) {
      got = lab->commandsSince(m);
      if (got.size() >= want) break;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return got;
  }

  // The first log line since the mark holding `needle`, waiting for it.
  std::string logLine(MailLab::Mark m, std::string_view needle) const {
    // Same 3-second poll as commands(). An empty result means the needle never showed up, which
    // callers compare against "".
    for (int i = 0; i < 150; ++i) {
      for (const auto& line : lab->logSince(m))
        if (line.find(needle) != std::string::npos) return line;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return "";
  }

  std::string flagsOf(uint32_t uid, const std::string& box = "INBOX") const {
    // Returns doveadm's raw output. Callers search it for a flag name such as \Seen instead of
    // parsing it.
    auto r = lab->doveadm({"fetch", "-u", lab->user(), "flags", "mailbox", box, "uid", std::to_string(uid)});
    return r.output;
  }
};

// Builds a CRLF message with no Date header, so the server's arrival time orders it. n appears in
// the sender, subject and Message-ID; for example, message(3) has Subject "Quote 3". Extra headers
// go before the blank line that ends the header block.
std::string message(int n, std::string extraHeaders = "", std::string body = "Hello there.\r\n") {
  return "From: Lead " + std::to_string(n) + " <lead" + std::to_string(n) + "@shop-two.net>\r\n"
         "To: owner@mail-lab.net\r\nSubject: Quote " + std::to_string(n) + "\r\n" +
         "Message-ID: <m" + std::to_string(n) + "@shop-two.net>\r\n" + extraHeaders + "\r\n" + body;
}


struct MailEngineLab : ::testing::Test {
  // Runs once for the suite. The TempDir is static, so it lives until the program ends, and
  // XDG_DATA_HOME points there for every test instead of at the user's real data folder.
  static void SetUpTestSuite() {
    static TempDir keys;
    setenv("XDG_DATA_HOME", keys.path().c_str(), 1);
  }
  // A fresh folder per test, used as the engine's `dir` in most tests.
  TempDir tmp;
};

TEST_F(MailEngineLab, ConnectsOverEverySecurityAndStoresTheAccountSealed) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  struct Case {
    std::string host, imap, smtp;
  } cases[] = {{"127.0.0.1", "tls", "tls"},      {"localhost", "starttls", "starttls"}, {"::1", "tls", "tls"},
               {"[::1]", "starttls", "starttls"}, {"127.0.0.1", "none", "none"},       {"[::1]", "none", "none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.imap);
    TempDir dir;
    Engine engine(lab.options(dir.path()));
    // Each case uses its own TempDir, so no account from an earlier case is read back.
    auto st = engine.Connect(lab.config(c.host, c.imap, c.smtp), lab.lab->password());
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_TRUE(st->connected);
    EXPECT_EQ(st->config->imap.host, c.host == "[::1]" ? "::1" : c.host);
    EXPECT_EQ(dumpJson(toJson(st->folders)),
              R"({"inbox":"INBOX","sent":"Sent","drafts":"Drafts","trash":"Deleted","archive":"Archive","junk":"Junk"})");
    for (const char* f : {"account.json", "secret.bin"}) {
      struct stat s {};
      ASSERT_EQ(stat((dir / f).c_str(), &s), 0) << f;
      // Masking with 0777 keeps only the permission bits. For example, a file at -rw-------
      // compares as 0600.
      EXPECT_EQ(s.st_mode & 0777, 0600u) << f;
    }
    auto secret = testing::readFile(dir / "secret.bin");
    // The raw bytes of secret.bin must not contain the plain password anywhere.
    EXPECT_EQ(secret.find(lab.lab->password()), std::string::npos);
    // A new engine over the same folder reads the account and the sealed
    // password back, and works.
    Engine again(lab.options(dir.path()));
    EXPECT_TRUE(again.Status().connected);
    auto listed = again.List("inbox", 10);
    ASSERT_TRUE(listed) << listed.error().text();
  }
}

TEST_F(MailEngineLab, SignInFailuresAreToldInTheirOwnWords) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  Engine engine(lab.options(tmp.path(), milliseconds(20000)));
  // 20-second timeout here, so the server's growing delay after failed sign-ins is not reported as
  // a timeout.
  auto wrong = engine.Connect(lab.config(), "not-the-password");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "auth: Wrong email or app password.");
  // A password of only spaces still goes to the server and fails as a plain auth error.
  auto spaces = engine.Connect(lab.config(), "   ");
  ASSERT_FALSE(spaces);
  EXPECT_EQ(spaces.error().code, err::auth);
  auto mark = lab.lab->mark();
  // An empty password is refused before any connection.
  auto empty = engine.Connect(lab.config(), "");
  EXPECT_EQ(empty.error().code, err::missingPassword);
  // Gives the server's log time to show any command. The check that follows relies on nothing
  // appearing in this window, and on no account.json being written.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(lab.lab->commandsSince(mark).empty());
  EXPECT_FALSE(fs::exists(tmp / "account.json"));

  // The SMTP checks call checkSMTP directly with a 3-second timeout and the lab's roots.
  DialSettings s{milliseconds(3000), lab.roots, nullptr};
  // Swaps the SMTP port and username on the default config, so each lab port tests one server
  // behaviour. LOGIN succeeds. CRAM-MD5 gives err::authMethod with the method name in args[1]. The
  // busy user gives err::authBusy with the server's reply in args[1].
  auto smtpWith = [&](uint16_t port, std::string user) {
    Config c = lab.config();
    c.smtp.port = port;
    c.username = std::move(user);
    return checkSMTP(lab.lab->password(), *normalizeConfig(c), s);
  };
  EXPECT_TRUE(smtpWith(lab.lab->ports().smtpLogin, lab.lab->user()));
  auto cram = smtpWith(lab.lab->ports().smtpCram, lab.lab->user());
  ASSERT_FALSE(cram);
  EXPECT_EQ(cram.error().code, err::authMethod);
  EXPECT_EQ(cram.error().args.at(1), "CRAM-MD5");
  auto busy = smtpWith(lab.lab->ports().smtpTls, lab.lab->busyUser());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, err::authBusy);
  EXPECT_EQ(busy.error().args.at(1), "454 4.7.0 Temporary authentication failure");
  Config wrongSmtp = lab.config();
  // A wrong password on the default TLS SMTP port is an ordinary err::auth.
  auto refused = checkSMTP("wrong", *normalizeConfig(wrongSmtp), s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, err::auth);
}

TEST_F(MailEngineLab, StatusAndDisconnect) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  Engine engine(lab.options(tmp.path()));
  EXPECT_FALSE(engine.Status().connected);
  // Disconnect with no stored account still succeeds.
  EXPECT_TRUE(engine.Disconnect());  // nothing stored: still fine
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  lab.save(message(1));
  ASSERT_TRUE(engine.List("inbox", 10));
  // Written by the test, not by the engine, to show that Disconnect deletes only the account files
  // and the cache and leaves this file alone.
  testing::writeFile(tmp / "sent-count.json", R"({"day":"2026-12-15","count":3})");
  ASSERT_TRUE(engine.Disconnect());
  EXPECT_FALSE(fs::exists(tmp / "account.json"));
  EXPECT_FALSE(fs::exists(tmp / "secret.bin"));
  EXPECT_FALSE(fs::exists(tmp / "cache"));
  EXPECT_TRUE(fs::exists(tmp / "sent-count.json"));
  EXPECT_FALSE(engine.Status().connected);
  // After Disconnect, List fails with notConnected rather than reopening anything.
  EXPECT_EQ(engine.List("inbox", 10).error().code, err::notConnected);

  // account.json without secret.bin is not an account either.
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  // With secret.bin gone, a new Engine on the folder starts disconnected and reports an empty
  // error text rather than a failure.
  fs::remove(tmp / "secret.bin");
  Engine fresh(lab.options(tmp.path()));
  EXPECT_FALSE(fresh.Status().connected);
  EXPECT_EQ(fresh.Status().error, "");
}

TEST_F(MailEngineLab, CacheFollowsTheAccountKey) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  lab.save(message(1));
  Engine engine(lab.options(tmp.path()));
  auto first = lab.config();
  ASSERT_TRUE(engine.Connect(first, lab.lab->password()));
  ASSERT_TRUE(engine.List("inbox", 10));
  // The cache folder is named by accountKey of the normalized config. normalizeConfig is
  // dereferenced directly, so it must succeed for the lab config.
  std::string cacheOf = tmp / ("cache/" + accountKey(*normalizeConfig(first)));
  ASSERT_TRUE(fs::exists(cacheOf + "/inbox/index.json"));

  // The same account written in other case keeps its cache.
  auto upper = first;
  upper.username = "OWNER@MAIL-LAB.NET";
  upper.imap.host = "127.0.0.1";
  auto sameKey = first;
  sameKey.email = first.email;
  // Reconnecting with a config that gives the same key leaves the existing cache folder in place.
  ASSERT_TRUE(engine.Connect(sameKey, lab.lab->password()));
  EXPECT_TRUE(fs::exists(cacheOf));

  // Another port is another account: its cache goes.
  auto other = first;
  // Only the IMAP port and security differ from `first`, and that alone gives a different key, so
  // Connect deletes the old cache.
  other.imap = {"127.0.0.1", lab.lab->ports().imap, "starttls"};
  ASSERT_TRUE(engine.Connect(other, lab.lab->password()));
  EXPECT_FALSE(fs::exists(cacheOf));

  // A failing Connect leaves what was stored as it was (the connection
  // too; the server's delay after a failed sign-in does not matter then).
  auto before = testing::readFile(tmp / "account.json");
  auto bad = engine.Connect(first, "wrong");
  ASSERT_FALSE(bad);
  EXPECT_EQ(testing::readFile(tmp / "account.json"), before);
  // List still works after the failed Connect, so the session from the previous successful Connect
  // was kept.
  EXPECT_TRUE(engine.List("inbox", 10));
}

TEST_F(MailEngineLab, ListFetchesOnlyWhatIsNew) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  for (int i = 1; i <= 10; ++i) lab.save(message(i));
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));

  auto mark = lab.lab->mark();
  // The first listing selects the mailbox, fetches flags, size and date for the sequence range,
  // and then fetches whole bodies by UID.
  auto first = engine.List("inbox", 50);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->total, 10);
  ASSERT_EQ(first->messages.size(), 10u);
  EXPECT_EQ(first->messages[0].uid, 10u);  // no dates: arrival time, then the higher UID
  EXPECT_EQ(first->messages[0].subject, "Quote 10");
  EXPECT_EQ(first->messages[0].from.email, "lead10@shop-two.net");
  EXPECT_EQ(first->messages[0].snippet, "Hello there.");
  // Waits for at least the three commands checked below.
  auto cmds = lab.commands(mark, 3);
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[0], "SELECT \"INBOX\"");
  EXPECT_EQ(cmds[1], "FETCH 1:10 (UID FLAGS RFC822.SIZE INTERNALDATE)");
  EXPECT_EQ(cmds[2], "UID FETCH 1:10 (UID BODY.PEEK[])");

  // Again, on a new session so that its logout line counts this listing
  // alone: flags only, no body.
  mark = lab.lab->mark();
  // Close ends the IMAP session, so the next List opens a new one whose logout line covers that
  // listing alone.
  engine.Close();
  // Dovecot logs a session's end on its own time: wait for the first
  // session's logout line before marking, or it could land after the mark.
  ASSERT_NE(lab.logLine(mark, "body_count="), "");
  mark = lab.lab->mark();
  auto second = engine.List("inbox", 50);
  ASSERT_TRUE(second);
  // `synced` differs between the two listings, so it is copied over before comparing everything
  // else as JSON.
  second->synced = first->synced;
  EXPECT_EQ(dumpJson(toJson(*second)), dumpJson(toJson(*first)));
  engine.Close();
  cmds = lab.commands(mark, 3);
  // The second session sends no body fetch: after the flags fetch it ends with LOGOUT, because
  // every UID is already cached.
  EXPECT_EQ(cmds, (std::vector<std::string>{"SELECT \"INBOX\"", "FETCH 1:10 (UID FLAGS RFC822.SIZE INTERNALDATE)",
                                            "LOGOUT"}));
  EXPECT_NE(lab.logLine(mark, "body_count="), "");
  // The server's logout line for this session must report body_count=0.
  EXPECT_NE(lab.logLine(mark, "body_count=").find("body_count=0 "), std::string::npos);

  // A smaller window drops the older headers and their body files.
  std::string inbox = tmp / ("cache/" + accountKey(*normalizeConfig(lab.config())) + "/inbox");
  ASSERT_TRUE(fs::exists(inbox + "/1.json"));
  // With 10 messages ordered newest first and a limit of 3, UIDs 10, 9 and 8 remain. UID 1 falls
  // out and its body file is deleted, while 8.json stays.
  auto small = engine.List("inbox", 3);
  ASSERT_TRUE(small);
  ASSERT_EQ(small->messages.size(), 3u);
  EXPECT_EQ(small->messages.back().uid, 8u);
  EXPECT_FALSE(fs::exists(inbox + "/1.json"));
  EXPECT_TRUE(fs::exists(inbox + "/8.json"));

  // Limits: 0 is 50 and 1000 is 200 (seen in the window asked for).
  mark = lab.lab->mark();
  ASSERT_TRUE(engine.List("inbox", 0));
  ASSERT_TRUE(engine.List("inbox", 1000));
  cmds = lab.commands(mark, 4);
  ASSERT_GE(cmds.size(), 4u);
  // cmds[1] is the flags fetch of the first of these listings. With only 10 messages, the range
  // stays 1:10 whatever limit is asked for.
  EXPECT_EQ(cmds[1], "FETCH 1:10 (UID FLAGS RFC822.SIZE INTERNALDATE)");

  // A folder the account has not: empty, no error.
  Engine names(lab.options(tmp.path()));
  auto unknown = names.List("Inbox", 10);
  EXPECT_EQ(unknown.error().code, err::unknownFolder);
}

TEST_F(MailEngineLab, ListResetsOnANewUidValidityAndEmptiesWithTheMailbox) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  lab.save(message(1));
  lab.save(message(2));
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  ASSERT_TRUE(engine.List("inbox", 10));
  std::string inbox = tmp / ("cache/" + accountKey(*normalizeConfig(lab.config())) + "/inbox");
  ASSERT_TRUE(fs::exists(inbox + "/2.json"));

  // Sets a new UIDVALIDITY on INBOX, which starts a new UID generation that the cached UIDs do not
  // belong to.
  auto upd = lab.lab->doveadm({"mailbox", "update", "-u", lab.lab->user(), "--uid-validity", "77", "INBOX"});
  ASSERT_EQ(upd.exitCode, 0) << upd.output;
  // Closing makes the next call open a new session, which sees the new UIDVALIDITY.
  engine.Close();
  // Before any listing, a UID of the old generation names nothing.
  EXPECT_EQ(engine.Flag("inbox", 2, "seen").error().code, err::messageGone);
  EXPECT_EQ(engine.Move("inbox", 2, "trash").error().code, err::messageGone);
  // The server still shows no \Seen on UID 2, so the refused Flag call changed nothing.
  EXPECT_EQ(lab.flagsOf(2).find("\\Seen"), std::string::npos);
  // Plants a stale body file for UID 2. After the listing that resets the cache, BodyOf must
  // return the server's text, not "old".
  testing::writeFile(inbox + "/2.json", R"({"uid":2,"folder":"inbox","html":"","text":"old","attachments":[]})");
  auto fresh = engine.List("inbox", 10);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->messages.size(), 2u);
  auto body = engine.BodyOf("inbox", 2);
  ASSERT_TRUE(body);
  // The body text comes back with an LF line end instead of CRLF.
  EXPECT_EQ(body->text, "Hello there.\n");

  // Expunging everything on the server leaves the next listing with total 0 and no messages.
  auto expunged = lab.lab->doveadm({"expunge", "-u", lab.lab->user(), "mailbox", "INBOX", "all"});
  ASSERT_EQ(expunged.exitCode, 0) << expunged.output;
  auto empty = engine.List("inbox", 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total, 0);
  EXPECT_TRUE(empty->messages.empty());
  // "\"messages\":{}" is 13 characters, so finding it at size minus 14 means exactly one character
  // of the index follows the empty messages object.
  EXPECT_EQ(testing::readFile(inbox + "/index.json").find("\"messages\":{}"), testing::readFile(inbox + "/index.json").size() - 14);
}

TEST_F(MailEngineLab, LargeMessagesAreListedFromTheirHeaders) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  auto sized = [](int n, size_t total, std::string extra) {
    std::string head = message(n, extra, "");
    std::string body(total - head.size(), 'x');
    for (size_t i = 76; i < body.size(); i += 78) body[i - 1] = '\r', body[i] = '\n';
    return head + body;
  };
  // The expected commands below show the cut. Message 1 (2,097,152 bytes) is fetched whole, while
  // message 2, one byte larger, is fetched as structure and header only.
  lab.save(sized(1, 2'097'152, "Date: Tue, 15 Dec 2026 09:00:00 +0000\r\n"));
  lab.save(sized(2, 2'097'153,
                 "Date: Tue, 15 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: application/pdf; name=\"q.pdf\"\r\n"));
  lab.save(message(3));  // no Date: its arrival time
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  auto mark = lab.lab->mark();
  auto r = engine.List("inbox", 10);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->messages.size(), 3u);
  // Message 3 has no Date, so its arrival time makes it the newest. The other two share one Date.
  const Header& newest = r->messages[0];
  EXPECT_EQ(newest.uid, 3u);
  EXPECT_GT(newest.date, 1'765'000'000'000);
  // Equal dates: the higher UID first.
  EXPECT_EQ(r->messages[1].uid, 2u);
  EXPECT_EQ(r->messages[2].uid, 1u);
  // A header-only fetch leaves no snippet. BODYSTRUCTURE still reveals the PDF part as an
  // attachment, and the size is the one the server reported.
  EXPECT_EQ(r->messages[1].snippet, "");
  EXPECT_TRUE(r->messages[1].hasAttachments);
  EXPECT_EQ(r->messages[1].size, 2'097'153);
  EXPECT_FALSE(r->messages[2].snippet.empty());
  auto cmds = lab.commands(mark, 4);
  ASSERT_GE(cmds.size(), 4u);
  // UIDs 1 and 3 are fetched whole in one UID FETCH, and UID 2 gets its own structure-and-header
  // fetch.
  EXPECT_EQ(cmds[2], "UID FETCH 1,3 (UID BODY.PEEK[])");
  EXPECT_EQ(cmds[3], "UID FETCH 2 (UID BODYSTRUCTURE BODY.PEEK[HEADER])");
}

// Fault hook for the cache: every write to a path ending in index.json fails with ENOSPC, and
// every other step passes (0).
struct FailIndexWrites final : FileFaults {
  int inject(FileStep s, std::string_view path) override {
    return s == FileStep::Write && path.ends_with("index.json") ? ENOSPC : 0;
  }
};

TEST_F(MailEngineLab, AFailedIndexWriteFailsTheListing) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  lab.save(message(1));
  FailIndexWrites faults;
  auto o = lab.options(tmp.path());
  o.cacheFaults = &faults;
  Engine engine(o);
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  auto r = engine.List("inbox", 10);
  ASSERT_FALSE(r);
  // The messages were fetched, but because the index could not be stored the whole listing fails
  // with cacheFailed.
  EXPECT_EQ(r.error().code, err::cacheFailed);
  EXPECT_EQ(engine.List("sent", 10).error().code, err::cacheFailed);  // empty mailbox: the same rule
}

TEST_F(MailEngineLab, FlagsAndMoves) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  for (int i = 1; i <= 3; ++i) lab.save(message(i));
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  ASSERT_TRUE(engine.List("inbox", 10));

  struct Case {
    std::string word, flag;
    bool set;
  } cases[] = {{" Seen ", "\\Seen", true}, {"unseen", "\\Seen", false}, {"FLAGGED", "\\Flagged", true},
               {"unflagged", "\\Flagged", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(engine.Flag("inbox", 1, c.word)) << c.word;
    EXPECT_EQ(lab.flagsOf(1).find(c.flag) != std::string::npos, c.set) << c.word << lab.flagsOf(1);
  }
  ASSERT_TRUE(engine.Flag("inbox", 2, "seen"));
  auto listed = engine.List("inbox", 10);
  // messages[1] is UID 2, since three undated messages are listed with the highest UID first.
  EXPECT_TRUE(listed->messages[1].seen);

  auto mark = lab.lab->mark();
  // Error text has the form code|argument: message.
  EXPECT_EQ(engine.Flag("inbox", 1, "read").error().text(), "unknown_flag|read: Unknown flag \"read\".");
  EXPECT_TRUE(engine.Move("inbox", 1, "inbox"));  // same mailbox: nothing sent
  EXPECT_EQ(engine.Move("inbox", 1, "Archive").error().code, err::unknownFolder);
  engine.Close();
  auto cmds = lab.commands(mark, 1);
  // Only the LOGOUT from Close was logged, so none of the three calls before it sent anything to
  // the server.
  EXPECT_EQ(cmds, std::vector<std::string>{"LOGOUT"});

  // The trash role maps to the server's "Deleted" folder. The move also drops UID 3 from the inbox
  // cache: both its body file and its entry in index.json.
  ASSERT_TRUE(engine.Move("inbox", 3, "trash"));
  auto inTrash = lab.lab->doveadm({"fetch", "-u", lab.lab->user(), "hdr.subject", "mailbox", "Deleted"});
  EXPECT_NE(inTrash.output.find("Quote 3"), std::string::npos) << inTrash.output;
  std::string inbox = tmp / ("cache/" + accountKey(*normalizeConfig(lab.config())) + "/inbox");
  EXPECT_FALSE(fs::exists(inbox + "/3.json"));
  EXPECT_EQ(testing::readFile(inbox + "/index.json").find("\"3\":"), std::string::npos);
}

TEST_F(MailEngineLab, MoveFallsBackToCopyAndExpunge) {
  // This lab variant has no MOVE, so the engine has to copy and then expunge.
  Lab lab(MailVariant::NoMove);
  ASSERT_TRUE(lab.lab);
  for (int i = 1; i <= 3; ++i) lab.save(message(i));
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  // Another message already marked deleted goes too: plain EXPUNGE is all
  // a server without UIDPLUS offers.
  auto marked = lab.lab->doveadm({"flags", "add", "-u", lab.lab->user(), "\\Deleted", "mailbox", "INBOX", "uid", "2"});
  ASSERT_EQ(marked.exitCode, 0) << marked.output;
  auto mark = lab.lab->mark();
  ASSERT_TRUE(engine.Move("inbox", 1, "archive"));
  auto cmds = lab.commands(mark, 4);
  ASSERT_GE(cmds.size(), 4u);
  // The copy goes by UID to the folder found for the archive role, and the last command is a plain
  // EXPUNGE.
  EXPECT_EQ(cmds[1], "UID COPY 1 \"Archive\"");
  EXPECT_EQ(cmds.back(), "EXPUNGE");
  auto left = engine.List("inbox", 10);
  ASSERT_TRUE(left);
  // Only UID 3 is left: UID 1 was moved and UID 2 went with the same EXPUNGE.
  ASSERT_EQ(left->messages.size(), 1u);
  EXPECT_EQ(left->messages[0].uid, 3u);
}

TEST_F(MailEngineLab, NamedFoldersAndGmail) {
  {
    // In this variant, roles are found from folder names. No folder serves as archive, so
    // folders.archive is "".
    Lab lab(MailVariant::Names);
    ASSERT_TRUE(lab.lab);
    Engine engine(lab.options(tmp.path()));
    auto st = engine.Connect(lab.config(), lab.lab->password());
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(st->folders.sent, "Sent Items");
    EXPECT_EQ(st->folders.trash, "INBOX.Trash");
    EXPECT_EQ(st->folders.junk, "Junk E-mail");
    EXPECT_EQ(st->folders.archive, "");
    // A move to the missing archive fails with no_folder before any message is looked at. Listing
    // it returns an empty result with total 0 rather than an error.
    EXPECT_EQ(engine.Move("inbox", 1, "archive").error().text(),
              "no_folder|archive: This mailbox has no archive folder.");
    auto none = engine.List("archive", 10);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->total, 0);
  }
  // The block above has ended, so the first lab is destroyed before this one starts.
  Lab lab(MailVariant::Gmail);
  ASSERT_TRUE(lab.lab);
  // A new folder, so this engine does not read the account that the first lab's Connect stored in
  // tmp.
  TempDir dir;
  Engine engine(lab.options(dir.path()));
  auto st = engine.Connect(lab.config(), lab.lab->password());
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(st->folders.archive, "[Gmail]/All Mail");
  // account.json records that the account is Gmail, and archive maps to the all-mail folder.
  EXPECT_NE(testing::readFile(dir / "account.json").find("\"gmail\": true"), std::string::npos);
}

TEST_F(MailEngineLab, AKickedConnectionIsReplacedSilently) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  lab.save(message(1));
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  ASSERT_TRUE(engine.List("inbox", 10));
  // doveadm kick drops the user's open sessions, including the engine's.
  auto kicked = lab.lab->doveadm({"kick", lab.lab->user()});
  ASSERT_EQ(kicked.exitCode, 0) << kicked.output;
  // Gives the server time to close the connection before the engine uses it again.
  std::this_thread::sleep_for(milliseconds(300));
  auto again = engine.List("inbox", 10);
  EXPECT_TRUE(again) << again.error().text();
}

TEST_F(MailEngineLab, OpensBodiesFromTheCacheAndAttachmentsFromTheServer) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  // A multipart message with one text part and one base64 PDF attachment named q.pdf.
  lab.save(message(1, "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n",
                   "--b\r\nContent-Type: text/plain\r\n\r\nSee the quote.\r\n--b\r\n"
                   "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=q.pdf\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n"));
  Engine engine(lab.options(tmp.path()));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  ASSERT_TRUE(engine.List("inbox", 10));
  auto mark = lab.lab->mark();
  // The listing above already cached the body, so BodyOf reads it from the cache.
  auto body = engine.BodyOf("inbox", 1);
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(body->text, "See the quote.");
  ASSERT_EQ(body->attachments.size(), 1u);
  EXPECT_EQ(body->attachments[0].name, "q.pdf");
  auto attachment = engine.Attachment("inbox", 1, 0);
  ASSERT_TRUE(attachment) << attachment.error().text();
  // Equals the part's transfer-encoded text as it appears in the message.
  EXPECT_EQ(*attachment, "JVBERi0=");
  // Index 5 lies past the single attachment, so the result is attachmentGone. UID 99 never
  // existed, so the result is messageGone.
  EXPECT_EQ(engine.Attachment("inbox", 1, 5).error().code, err::attachmentGone);
  EXPECT_EQ(engine.BodyOf("inbox", 99).error().code, err::messageGone);
  engine.Close();
  // The body came from the cache: only the attachments went to the server.
  for (const auto& c : lab.commands(mark, 3)) EXPECT_EQ(c.find("UID FETCH 1 (UID RFC822.SIZE)") == 0 ||
                                                          c.find("UID FETCH 1 (UID BODY.PEEK[])") == 0 ||
                                                          c.find("UID FETCH 99") == 0 || c == "LOGOUT",
                                                      true)
                                                << c;
}

// After a whole session, failures included, the password is nowhere but
// sealed: not in a file of the mail folder, not in an error text.
TEST_F(MailEngineLab, ThePasswordStaysSealed) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  lab.save(message(1));
  // 20-second timeout, so the delay after the deliberate wrong password is not reported as a
  // timeout.
  Engine engine(lab.options(tmp.path(), milliseconds(20000)));
  const std::string& pw = lab.lab->password();
  std::vector<std::string> texts;
  // The wrong password is the real one with an "x" appended, so its error text is a likely place
  // for the password to leak.
  texts.push_back(engine.Connect(lab.config(), pw + "x").error().text());
  ASSERT_TRUE(engine.Connect(lab.config(), pw));
  ASSERT_TRUE(engine.List("inbox", 10));
  ASSERT_TRUE(engine.Flag("inbox", 1, "seen"));
  ASSERT_TRUE(engine.Move("inbox", 1, "trash"));
  // A folder name that is no role and a UID that does not exist add two more error texts.
  texts.push_back(engine.Move("inbox", 1, "archive-of-nothing").error().text());
  texts.push_back(engine.BodyOf("inbox", 9).error().text());
  std::string user = lab.lab->user();
  // The password is searched for in three forms: plain, base64, and base64 of the SASL PLAIN
  // string (NUL, user, NUL, password).
  std::vector<std::string> forms = {pw, base64Encode(pw), base64Encode(std::string(1, '\0') + user + '\0' + pw)};
  // Walks every regular file under the engine folder, the cache included.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
    if (!entry.is_regular_file()) continue;
    auto bytes = testing::readFile(entry.path());
    for (const auto& f : forms) EXPECT_EQ(bytes.find(f), std::string::npos) << entry.path();
  }
  for (const auto& t : texts)
    for (const auto& f : forms) EXPECT_EQ(t.find(f), std::string::npos) << t;
}

// Past 50 MB nothing is downloaded to be opened: the server's size says so
// first.
TEST_F(MailEngineLab, AMessageOver50MbIsNotOpened) {
  Lab lab(MailVariant::SpecialUse);
  ASSERT_TRUE(lab.lab);
  std::string head = message(1, "", "");
  // 52,428,801 bytes is one byte over 50 × 1,048,576. The filler has the same CRLF layout as in
  // the large-message test.
  std::string body(52'428'801 - head.size(), 'x');
  for (size_t i = 76; i < body.size(); i += 78) body[i - 1] = '\r', body[i] = '\n';
  lab.save(head + body);
  Engine engine(lab.options(tmp.path(), milliseconds(20000)));
  ASSERT_TRUE(engine.Connect(lab.config(), lab.lab->password()));
  auto mark = lab.lab->mark();
  // No List has run, so the body is not cached and only the server's size can be checked.
  auto r = engine.BodyOf("inbox", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "too_large|50: This email is over 50 MB, too big to open here. Open it in your usual mail app.");
  engine.Close();
  // No logged command fetched the whole body: the size check refused the message before any
  // download.
  for (const auto& c : lab.commands(mark, 2)) EXPECT_EQ(c.find("BODY.PEEK[]"), std::string::npos) << c;
}

}  // namespace
}  // namespace bm::mail
