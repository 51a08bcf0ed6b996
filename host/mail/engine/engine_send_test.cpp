// Sending against the mail lab: the SMTP servers keep what arrives, Dovecot
// files the Sent copy, and the day's count follows what went out.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/fs.h"
#include "mail/compose/daily_count.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "net/transfer.h"
#include "testing/mail_lab.h"
#include "testing/script_server.h"
#include "testing/temp_dir.h"

namespace bm::mail {
namespace {

using std::chrono::milliseconds;
using testing::MailLab;
using testing::MailVariant;
using testing::TempDir;
namespace fs = std::filesystem;

// The compliance footer that outreach() appends to every body. GuardsComeBeforeAnyConnection
// replaces the body with one that lacks it and expects missing_footer with no server command.
const std::string kFooter =
    "<p data-brindlemoor-compliance=\"footer\">Harbour Web, 1 Quay St. Reply \xe2\x80\x9cunsubscribe\xe2\x80\x9d.</p>";

// Builds a send with a fixed subject and a body ending in kFooter, so by default it passes the
// footer guard. Only To and Bcc vary between tests.
Outgoing outreach(std::vector<Address> to, std::vector<Address> bcc = {}) {
  Outgoing o;
  o.to = std::move(to);
  o.bcc = std::move(bcc);
  o.subject = "A faster website for the bakery";
  o.html = "<p>Hello,</p><p>Your site takes 9 s to load on a phone.</p>" + kFooter;
  return o;
}

// Each test gets a fresh mail lab and a temporary directory. That directory is the engine's
// storage, holding account.json and the day's sent count, and it also holds the engine connected
// to the lab.
struct SendLab : ::testing::Test {
  // The TempDir is a function-local static, so it outlives every test in the process. Anything
  // that reads XDG_DATA_HOME during these tests lands there instead of the user's real data
  // directory.
  static void SetUpTestSuite() {
    static TempDir keys;
    setenv("XDG_DATA_HOME", keys.path().c_str(), 1);
  }
  testing::TestCa ca;
  std::unique_ptr<MailLab> lab;
  TempDir tmp;
  std::unique_ptr<Engine> engine;

  // Starts the lab variant and builds an engine on tmp with a 5 s timeout, trusting only the test
  // CA. It then connects over IMAP with TLS. SMTP uses the port picked by smtpPort (smtpTls when
  // null) with the given security setting.
  void start(MailVariant v, uint16_t (*smtpPort)(const testing::MailLabPorts&) = nullptr,
             std::string smtpSecurity = "tls") {
    auto started = MailLab::start(v, ca);
    ASSERT_TRUE(started) << started.error().message;
    lab = std::move(*started);
    EngineOptions o;
    o.dir = tmp.path();
    o.timeout = milliseconds(5000);
    o.roots = net::loadRoots(ca.pem());
    engine = std::make_unique<Engine>(o);
    Config c;
    c.email = lab->user();
    c.name = "Harbour Web";
    c.imap = {"127.0.0.1", lab->ports().imaps, "tls"};
    c.smtp = {"127.0.0.1", smtpPort ? smtpPort(lab->ports()) : lab->ports().smtpTls, smtpSecurity};
    auto st = engine->Connect(c, lab->password());
    ASSERT_TRUE(st) << st.error().text();
  }

  // Messages a server accepted, in order: (bytes, envelope JSON).
  std::vector<std::pair<std::string, Json>> spool(const std::string& server) const {
    std::vector<std::pair<std::string, Json>> out;
    std::string dir = lab->smtpMessages() + "/" + server;
    // File names are four-digit sequence numbers: for i = 1, 10000 + i is "10001" and substr(1)
    // gives "0001". The scan stops at the first missing number, so it returns only the unbroken
    // run from 0001.
    for (int i = 1; fs::exists(dir + "/" + std::to_string(10000 + i).substr(1) + ".eml"); ++i) {
      std::string base = dir + "/" + std::to_string(10000 + i).substr(1);
      out.emplace_back(testing::readFile(base + ".eml"), *parseJson(testing::readFile(base + ".json")));
    }
    return out;
  }

  int64_t todaysCount() const {
    // Turns the current epoch milliseconds into today's local calendar day, so it reads the same
    // record the engine updates. It returns -1 when the read fails, which keeps a failure distinct
    // from a count of 0.
    auto now = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto r = readSentCount(tmp.path(), calendarDay(localTime(now, SystemZone::instance())));
    return r ? *r : -1;
  }

  // Writes today's count directly, so a test can start close to the daily limit.
  void setTodaysCount(int64_t n) const {
    auto now = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(writeSentCount(tmp.path(), {calendarDay(localTime(now, SystemZone::instance())), n}));
  }

  // Asks doveadm for the user's mailbox and returns its raw output for substring checks.
  std::string sentFolder(const std::string& items, const std::string& box = "Sent") const {
    return lab->doveadm({"fetch", "-u", lab->user(), items, "mailbox", box}).output;
  }
};

TEST_F(SendLab, SendsOnceToEachPersonAndFilesTheSameBytesInSent) {
  start(MailVariant::SpecialUse);
  // One To address plus two Bcc addresses. The first Bcc differs from the To only in letter case.
  auto sent = engine->Send(outreach({{"Ann Baker", "ann@shop-two.net"}}, {{"", "ANN@Shop-Two.net"}, {"", "bob@shop-two.net"}}));
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_TRUE(sent->savedToSent);
  EXPECT_TRUE(sent->messageId.starts_with("<"));
  auto got = spool("tls");
  ASSERT_EQ(got.size(), 1u);
  // The envelope holds ann once and bob once. The case-only duplicate collapses into a single
  // recipient and a single message.
  EXPECT_EQ(got[0].second["to"], Json::array({"ann@shop-two.net", "bob@shop-two.net"}));
  EXPECT_EQ(got[0].second["from"], lab->user());
  EXPECT_EQ(got[0].first.find("Bcc:"), std::string::npos);
  // Three addresses were given but two distinct recipients were sent to, and the count follows the
  // recipients.
  EXPECT_EQ(todaysCount(), 2);
  // Dovecot's own reading of the copy: the same message, read, with the
  // structure the layout promises.
  auto copy = sentFolder("flags text");
  EXPECT_NE(copy.find("\\Seen"), std::string::npos) << copy;
  EXPECT_NE(copy.find("Message-Id: " + sent->messageId), std::string::npos) << copy;
  auto structure = sentFolder("imap.bodystructure");
  // The filed copy's body structure must include a multipart/alternative part.
  EXPECT_NE(structure.find("\"alternative\""), std::string::npos) << structure;
}

TEST_F(SendLab, SendsOverStartTls) {
  // The lambda captures nothing, so it converts to the plain function pointer that start() takes.
  start(MailVariant::SpecialUse, [](const testing::MailLabPorts& p) { return p.smtpStartTls; }, "starttls");
  ASSERT_TRUE(engine->Send(outreach({{"", "ann@shop-two.net"}})));
  EXPECT_EQ(spool("starttls").size(), 1u);
}

// Another real server with its own extensions (pipelining, chunking,
// enhanced status codes): Dovecot's submission service, which relays to
// the plain sink.
TEST_F(SendLab, SendsThroughDovecotSubmission) {
  start(MailVariant::SpecialUse, [](const testing::MailLabPorts& p) { return p.submissions; });
  auto sent = engine->Send(outreach({{"", "ann@shop-two.net"}}));
  ASSERT_TRUE(sent) << sent.error().text();
  std::vector<std::pair<std::string, Json>> got;
  // Submission relays to the plain sink after accepting, so the spool fills later. The loop polls
  // up to 100 times, 20 ms apart, which is about 2 s.
  for (int i = 0; i < 100 && got.empty(); ++i) {
    std::this_thread::sleep_for(milliseconds(20));
    got = spool("plain");
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].first.find("Message-Id: " + sent->messageId), std::string::npos);
}

TEST_F(SendLab, RefusalsBeforeTheDataReleaseTheAllowanceAndAfterItKeepIt) {
  start(MailVariant::SpecialUse);
  // The second recipient is refused with 451 at RCPT. The engine stops before DATA and reports
  // server_busy carrying the server's reply.
  auto busy = engine->Send(outreach({{"", "ann@shop-two.net"}, {"", "tempfail@shop-two.net"}}));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, err::serverBusy);
  EXPECT_EQ(busy.error().args.at(0), "451 4.3.0 Try again later");
  EXPECT_TRUE(spool("tls").empty());  // nobody got it: no DATA after a refused RCPT
  // Nothing was sent, so the allowance taken for the two recipients is given back and the count
  // returns to 0.
  EXPECT_EQ(todaysCount(), 0);

  auto rejected = engine->Send(outreach({{"", "dataerr@shop-two.net"}}));
  ASSERT_FALSE(rejected);
  // The text form encodes each space in the argument as '+'. After DATA a 554 means the message
  // may have left, so the one recipient stays counted.
  EXPECT_EQ(rejected.error().text(), "rejected|554+5.6.0+Message+refused: The mail server rejected the message: 554 5.6.0 Message refused");
  EXPECT_EQ(todaysCount(), 1);  // it may have gone: the allowance stays spent
}

TEST_F(SendLab, GuardsComeBeforeAnyConnection) {
  start(MailVariant::SpecialUse);
  // The mark is taken before any send, so every command the lab logs from here on belongs to these
  // refused sends.
  auto mark = lab->mark();
  Outgoing noFooter = outreach({{"", "ann@shop-two.net"}});
  noFooter.html = "<p>Hi</p>";
  EXPECT_EQ(engine->Send(noFooter).error().code, err::missingFooter);
  EXPECT_EQ(engine->Send(outreach({{"", "info@example.com"}})).error().text(),
            "demo_address|info%40example.com: info@example.com is a demo address and can't receive email. Use the "
            "business's real address.");
  // With 199 of 200 used, only 1 recipient is left. The two-recipient send fails with args {"200",
  // "1"} and the count stays at 199.
  setTodaysCount(199);
  auto limit = engine->Send(outreach({{"", "ann@shop-two.net"}, {"", "bob@shop-two.net"}}));
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().code, err::dailyLimit);
  EXPECT_EQ(limit.error().args, (std::vector<std::string>{"200", "1"}));
  EXPECT_EQ(todaysCount(), 199);
  EXPECT_TRUE(spool("tls").empty());
  // This gives the lab time to log any late command before the check that none arrived.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(lab->commandsSince(mark).empty());
}

// Two sends at once for the last 30 of the day: one goes, one is refused,
// and the day's count never passes the limit.
TEST_F(SendLab, RacingSendsCannotBothPassTheLimit) {
  start(MailVariant::SpecialUse);
  // Each batch has 20 recipients. 170 + 20 = 190 fits under 200, but a second batch would reach
  // 210, so exactly one may pass.
  setTodaysCount(170);
  auto batch = [](char who) {
    std::vector<Address> to;
    for (int i = 0; i < 20; ++i) to.push_back({"", std::string(1, who) + std::to_string(i) + "@shop-two.net"});
    return outreach(to);
  };
  auto a = std::async(std::launch::async, [&] { return engine->Send(batch('a')); });
  auto b = std::async(std::launch::async, [&] { return engine->Send(batch('b')); });
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_NE(ra.has_value(), rb.has_value());
  // Picks whichever result failed. The previous expectation makes sure exactly one did.
  const auto& refused = ra ? rb : ra;
  EXPECT_EQ(refused.error().code, err::dailyLimit);
  EXPECT_EQ(todaysCount(), 190);
}

TEST_F(SendLab, AGmailAccountFilesNoCopyItself) {
  start(MailVariant::Gmail);
  auto mark = lab->mark();
  auto sent = engine->Send(outreach({{"", "ann@shop-two.net"}}));
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_TRUE(sent->savedToSent);
  // Closing and then waiting 300 ms lets any deferred IMAP traffic reach the lab log. The loop
  // then checks that no APPEND appears, even though savedToSent is true.
  engine->Close();
  std::this_thread::sleep_for(milliseconds(300));
  for (const auto& c : lab->commandsSince(mark)) EXPECT_FALSE(c.starts_with("APPEND")) << c;
}

TEST_F(SendLab, WithoutASentFolderNothingIsFiled) {
  // This lab variant offers no Sent mailbox. The send still succeeds, but it reports that no copy
  // was filed.
  start(MailVariant::NoSent);
  auto noSent = engine->Send(outreach({{"", "ann@shop-two.net"}}));
  ASSERT_TRUE(noSent) << noSent.error().text();
  EXPECT_FALSE(noSent->savedToSent);
}

// A connection cut after DATA was accepted: the message may have gone, so
// the error is "lost" and the allowance stays spent.
TEST_F(SendLab, ACutDuringTheDataIsLostAndKeepsTheAllowance) {
  start(MailVariant::SpecialUse);
  using S = testing::ScriptStep;
  testing::ScriptServer smtp;
  testing::LeafSpec leaf;
  leaf.ipAddresses = {"127.0.0.1"};
  leaf.commonName = "127.0.0.1";
  smtp.certificate(ca.leaf(leaf));
  // The script accepts everything up to DATA, reads one line of the message and then closes. The
  // disconnect therefore falls after DATA was accepted.
  smtp.add({S::send("220 smtp ready\r\n"), S::expectLine("EHLO *"), S::send("250-smtp\r\n250 AUTH PLAIN\r\n"),
            S::expectLine("AUTH PLAIN *"), S::send("235 ok\r\n"), S::expectLine("MAIL FROM:*"),
            S::send("250 ok\r\n"), S::expectLine("RCPT TO:<ann@shop-two.net>"), S::send("250 ok\r\n"),
            S::expectLine("DATA"), S::send("354 go on\r\n"), S::expectLine("*"), S::close()});
  // Port 0 lets the system choose a free port, which is then written into the stored settings.
  auto port = smtp.listenTls("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error().message;
  // The stored account now sends through the scripted server.
  auto account = parseJson(testing::readFile(tmp / "account.json"));
  (*account)["config"]["smtp"]["port"] = *port;
  // The test relies on a new Engine over the same directory taking its SMTP settings from the
  // rewritten account.json.
  testing::writeFile(tmp / "account.json", account->dump(2));
  EngineOptions o;
  o.dir = tmp.path();
  o.timeout = milliseconds(5000);
  o.roots = net::loadRoots(ca.pem());
  Engine scripted(o);
  auto r = scripted.Send(outreach({{"", "ann@shop-two.net"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lost|127.0.0.1: Lost the connection to 127.0.0.1. Try again.");
  // Only the scripted send happened in this test, and its one recipient stays counted after the
  // cut.
  EXPECT_EQ(todaysCount(), 1);
}

}  // namespace
}  // namespace bm::mail
