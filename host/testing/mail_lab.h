#pragma once
// Real mail servers for tests: tools/maillab/maillab.py started as a child
// (Dovecot for IMAP, aiosmtpd for SMTP) with a certificate from the test's
// own authority. Use it in a test program registered as
// bm_test(name ... MAIN bm_netns_main ...): the servers then listen inside
// the test's private network.
//
//   bm::testing::TestCa ca;
//   auto lab = bm::testing::MailLab::start(bm::testing::MailVariant::SpecialUse, ca);
//   ASSERT_TRUE(lab) << lab.error().message;
//   auto mark = (*lab)->mark();
//   ... sign in to 127.0.0.1:(*lab)->ports().imaps as (*lab)->user() ...
//   auto saved = (*lab)->doveadm({"save", "-u", (*lab)->user(), "-m", "INBOX"}, messageBytes);
//   EXPECT_EQ((*lab)->commandsSince(mark), (std::vector<std::string>{"SELECT INBOX", "LOGOUT"}));
//
// Destruction stops the servers (waiting for Dovecot to exit) and removes
// the lab folder.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "testing/test_certs.h"

namespace bm::testing {

// The folders the lab's mailbox has: by special-use attribute, by
// well-known names only, special-use without MOVE and UIDPLUS, Gmail's, or
// special-use without a Sent folder.
enum class MailVariant { SpecialUse, Names, NoMove, Gmail, NoSent };

struct MailLabPorts {
  uint16_t imap = 0;          // plain, STARTTLS offered
  uint16_t imaps = 0;         // TLS from the first byte
  uint16_t smtpTls = 0;       // AUTH PLAIN and LOGIN
  uint16_t smtpStartTls = 0;  // AUTH after STARTTLS only
  uint16_t smtpPlain = 0;     // no TLS at all, AUTH PLAIN and LOGIN
  uint16_t smtpLogin = 0;     // TLS, AUTH LOGIN only
  uint16_t smtpCram = 0;      // TLS, AUTH CRAM-MD5 only (always refused)
  uint16_t smtpSmall = 0;     // TLS, refuses a message over 20,000 bytes (552)
  uint16_t submissions = 0;   // Dovecot's submission over TLS, relaying to the plain server's sink
  // Every SMTP server answers a recipient "tempfail@..." with 451 at RCPT
  // and refuses a message to "dataerr@..." with 554 at the end of the data.
};

struct CommandOutput {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

class MailLab {
 public:
  // Starts the lab and waits until every server listens on 127.0.0.1 and
  // ::1. The certificate is a leaf of `ca` for localhost, 127.0.0.1 and ::1.
  static Result<std::unique_ptr<MailLab>> start(MailVariant variant, const TestCa& ca);
  ~MailLab();
  MailLab(const MailLab&) = delete;
  MailLab& operator=(const MailLab&) = delete;

  const MailLabPorts& ports() const { return ports_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // Its SMTP sign-in is answered 454 (a temporary failure).
  const std::string& busyUser() const { return busyUser_; }
  const std::string& folder() const { return folder_; }
  // The INBOX Maildir, for filling it without IMAP.
  const std::string& maildir() const { return maildir_; }
  // Accepted SMTP messages: <folder>/<server>/NNNN.eml.
  const std::string& smtpMessages() const { return smtpMessages_; }

  // doveadm -c <lab config> args...; `input` becomes its standard input.
  CommandOutput doveadm(const std::vector<std::string>& args, std::string_view input = {}) const;

  // A point in Dovecot's log; commandsSince lists the IMAP commands that
  // finished after it ("SELECT INBOX", "UID FETCH 1:10 (UID BODY.PEEK[])",
  // ...), logSince every line.
  using Mark = size_t;
  Mark mark() const;
  std::vector<std::string> commandsSince(Mark m) const;
  std::vector<std::string> logSince(Mark m) const;

  // Stops the servers and waits for them; the destructor calls it.
  void stop();

 private:
  MailLab() = default;
  Status launch(MailVariant variant, const TestCa& ca);
  Status readInfo();

  std::string folder_;
  pid_t pid_ = -1;
  int toLab_ = -1;    // the script's standard input: closing it stops the lab
  int fromLab_ = -1;  // its standard output: the one JSON line
  MailLabPorts ports_;
  std::string user_, password_, busyUser_, config_, log_, maildir_, smtpMessages_;
};

}  // namespace bm::testing
