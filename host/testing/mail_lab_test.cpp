// The lab itself: its servers listen in the test's network, doveadm reaches
// its mailbox, and the command log shows what a session did.

#include "testing/mail_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace bm::testing {
namespace {

// A plain TCP connection to host:port, or -1.
int dial(const char* host, uint16_t port) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = AF_INET;
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    inet_pton(AF_INET6, host, &v6->sin6_addr);
    v6->sin6_family = family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Reads until a line starts with `prefix`; the lines read, or nullopt when
// the connection ends first.
std::optional<std::string> readUntil(int fd, std::string_view prefix) {
  std::string got;
  char c = 0;
  while (read(fd, &c, 1) == 1) {
    got += c;
    if (c != '\n') continue;
    auto start = got.rfind('\n', got.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    if (std::string_view(got).substr(start).starts_with(prefix)) return got;
  }
  return std::nullopt;
}

void send(int fd, std::string_view s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

TEST(MailLab, ServesImapAndDoveadm) {
  TestCa ca;
  auto lab = MailLab::start(MailVariant::SpecialUse, ca);
  ASSERT_TRUE(lab) << lab.error().message;
  auto& l = **lab;

  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    int fd = dial(host, l.ports().imap);
    ASSERT_GE(fd, 0);
    auto greeting = readUntil(fd, "* OK");
    EXPECT_TRUE(greeting);
    close(fd);
  }

  auto saved = l.doveadm({"save", "-u", l.user(), "-m", "INBOX"},
                         "From: lead@shop-two.net\r\nSubject: lab\r\n\r\nHello\r\n");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  auto fetched = l.doveadm({"fetch", "-u", l.user(), "uid flags", "mailbox", "INBOX"});
  ASSERT_EQ(fetched.exitCode, 0) << fetched.output;
  EXPECT_NE(fetched.output.find("uid: 1\n"), std::string::npos) << fetched.output;

  // Over plain IMAP on loopback, which Dovecot counts as secured.
  auto mark = l.mark();
  int fd = dial("127.0.0.1", l.ports().imap);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(readUntil(fd, "* OK"));
  send(fd, "a LOGIN \"" + l.user() + "\" \"" + l.password() + "\"\r\n");
  ASSERT_TRUE(readUntil(fd, "a OK"));
  send(fd, "b SELECT INBOX\r\n");
  auto selected = readUntil(fd, "b OK");
  ASSERT_TRUE(selected);
  EXPECT_NE(selected->find("* 1 EXISTS"), std::string::npos) << *selected;
  send(fd, "c LOGOUT\r\n");
  EXPECT_TRUE(readUntil(fd, "c OK"));
  close(fd);
  // Dovecot's log process writes on its own time.
  std::vector<std::string> commands;
  for (int i = 0; i < 250 && commands.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    commands = l.commandsSince(mark);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"SELECT INBOX", "LOGOUT"}));

  l.stop();
  EXPECT_LT(dial("127.0.0.1", l.ports().imap), 0);
}

}  // namespace
}  // namespace bm::testing
