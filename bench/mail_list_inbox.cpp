/*
 * Builds reproducible newsletter-style messages and writes them straight into a Maildir as files.
 * inboxMessage seeds its own generator from the seed plus the message number, so any message can
 * be rebuilt on its own and the same seed always gives the same inbox. Each message is a
 * multipart/alternative of a quoted-printable text part and an HTML part that share one footer,
 * and stories are added until the message nears kTargetBytes. fillMaildir makes one file per
 * message in cur, gives it the folder's owner, sets its times to the message's Date and sums the
 * sizes as if each LF were CRLF.
 */
#include "mail_list_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "mail_corpus.h"

namespace bm::bench {

namespace {

constexpr int64_t kFirstDate = 1735689600;  // 2025-01-01 00:00:00 UTC
// Gap in seconds between the Date headers of consecutive messages: message 3 is dated 141 minutes
// after kFirstDate.
constexpr int64_t kSpacing = 47 * 60;
constexpr size_t kTargetBytes = 2400;
// Slack used by the growth loop in inboxMessage: no more stories are added once a message is 2140
// bytes or longer.
constexpr size_t kHalfStory = 260;

struct Sender {
  std::string_view name, address, domain;
};

const std::array<Sender, 6> kSenders = {{
    {"Harbour Bakery", "news@harbour-bakery.net", "harbour-bakery.net"},
    {"Lowmoor Garden Centre", "hello@lowmoor-garden.net", "lowmoor-garden.net"},
    {"Studio North", "letters@studio-north.net", "studio-north.net"},
    {"The Market Hall", "events@market-hall.net", "market-hall.net"},
    {"Brindle & Co", "shop@brindle-co.net", "brindle-co.net"},
    {"Riverside Coffee", "beans@riverside-coffee.net", "riverside-coffee.net"},
}};

// between picks each index from 0 to 61, the bounds of the 62-character alphabet.
std::string token(Rng& rng, int n) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < n; ++i) out += kAlphabet[static_cast<size_t>(between(rng, 0, 61))];
  return out;
}

std::string tracked(Rng& rng) {
  return "https://click.mailer-links.net/ls/click?upn=" + token(rng, between(rng, 40, 70)) +
         "&utm_source=newsletter&utm_campaign=week-" + std::to_string(between(rng, 1, 52));
}

// Uses gmtime_r so the header does not depend on the local time zone, and writes the offset as
// +0000 to match.
std::string rfcDate(int64_t secs) {
  time_t t = static_cast<time_t>(secs);
  tm utc{};
  gmtime_r(&t, &utc);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return buf;
}

struct Parts {
  std::string text, html;
};

void addStory(Rng& rng, Parts& p) {
  std::string title = sentence(rng, between(rng, 3, 6));
  std::string body = paragraph(rng, between(rng, 1, 2));
  std::string link = tracked(rng);
  p.text += title + "\n" + body + "\nRead more: " + link + "\n\n";
  p.html += "<tr><td style=\"padding:0 24px 16px;font-family:Arial,sans-serif;font-size:15px;color:#333333;\">"
            "<h2 style=\"margin:0 0 6px;font-size:19px;\">" + title + "</h2><p style=\"margin:0 0 8px;\">" + body +
            " <a href=\"" + link + "\" style=\"color:#e4572e;\">Read&nbsp;more&nbsp;&rarr;</a></p></td></tr>\n";
}

// Closes the table and the HTML document that compose opens, so its HTML must come last in the
// part. The text side gets a dash line and an unsubscribe link.
void addFooter(Rng& rng, const Sender& s, Parts& p) {
  std::string unsubscribe = tracked(rng);
  p.text += "--\nYou are receiving this email because you signed up at " + std::string(s.domain) +
            ".\nUnsubscribe: " + unsubscribe + "\n";
  p.html += "<tr><td style=\"padding:16px 24px;font-size:12px;color:#999999;\">You are receiving this email "
            "because you signed up at " + std::string(s.domain) + ". &copy; 2025 " + std::string(s.name) +
            ", 12 High Street.<br><a href=\"" + unsubscribe + "\">Unsubscribe</a></td></tr>\n</table></body></html>\n";
}

std::string leaf(std::string_view type, std::string_view content) {
  return "Content-Type: " + std::string(type) +
         "; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\n" + quotedPrintable(content);
}

}  // namespace

int64_t inboxMessageTime(int i) { return kFirstDate + kSpacing * i; }

std::string inboxMessage(uint64_t seed, int i) {
  Rng rng(seed + static_cast<uint64_t>(i));
  // Senders rotate by message number, so messages 0, 6 and 12 share the first sender.
  const Sender& s = kSenders[static_cast<size_t>(i) % kSenders.size()];
  std::string subject = sentence(rng, between(rng, 4, 8));
  // Drops the last character of the generated sentence.
  subject.pop_back();
  std::string head = "Return-Path: <bounce-" + token(rng, 10) + "@mailer-links.net>\nFrom: \"" + std::string(s.name) +
                     "\" <" + std::string(s.address) + ">\nTo: owner@mail-lab.net\nSubject: " + subject +
                     "\nDate: " + rfcDate(inboxMessageTime(i)) + "\nMessage-ID: <" + std::to_string(i) + "." +
                     token(rng, 12) + "@" + std::string(s.domain) + ">\nList-Unsubscribe: <" + tracked(rng) +
                     ">\nMIME-Version: 1.0\n";
  const std::string boundary = "=_b" + token(rng, 16);
  Parts footer;
  // Built once, before the loop, so its unsubscribe link and random draws stay fixed while stories
  // are added and the message is recomposed.
  addFooter(rng, s, footer);
  auto compose = [&](const Parts& p) {
    std::string html = "<html><body style=\"margin:0;background:#f4f4f4;\"><table role=\"presentation\" "
                       "width=\"600\" style=\"background:#ffffff;\">\n" + p.html + footer.html;
    return head + "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\n\n--" + boundary + "\n" +
           leaf("text/plain", p.text + footer.text) + "\n--" + boundary + "\n" + leaf("text/html", html) + "\n--" +
           boundary + "--\n";
  };
  // Stories while the message is short of its size by more than half a
  // story, so that sizes scatter around it.
  Parts p;
  std::string m = compose(p);
  // Example: if compose gives 2100 bytes, then 2100 + 260 < 2400 and another story is added. At
  // 2150 bytes the loop stops.
  while (m.size() + kHalfStory < kTargetBytes) {
    addStory(rng, p);
    m = compose(p);
  }
  return m;
}

Result<FilledInbox> fillMaildir(const std::string& maildir, int n, uint64_t seed) {
  auto start = std::chrono::steady_clock::now();
  const std::string cur = maildir + "/cur";
  // The owner of the cur folder, later copied onto each file with fchown. A failed stat means the
  // folder cannot be reached.
  struct stat owner {};
  if (::stat(cur.c_str(), &owner) != 0) return std::unexpected(Error(code::io, cur + ": " + std::strerror(errno)));
  FilledInbox filled;
  for (int i = 0; i < n; ++i) {
    std::string m = inboxMessage(seed, i);
    // Each LF becomes CRLF when the server counts the message, so the size plus this count is the
    // W= value and the bytes added to the total.
    size_t lines = static_cast<size_t>(std::count(m.begin(), m.end(), '\n'));
    int64_t when = inboxMessageTime(i);
    // Named as a delivery agent names them (time first, so the server
    // numbers them in delivery order), with the real and the CRLF size,
    // every third one already read.
    char name[128];
    std::snprintf(name, sizeof name, "%lld.M%dP1.bench,S=%zu,W=%zu:2,%s", static_cast<long long>(when), i, m.size(),
                  m.size() + lines, i % 3 ? "S" : "");
    std::string path = cur + "/" + name;
    // O_EXCL makes the open fail when a file of that name already exists, rather than overwrite
    // it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Error(code::io, path + ": " + std::strerror(errno)));
    bool ok = ::write(fd, m.data(), m.size()) == static_cast<ssize_t>(m.size()) &&
              ::fchown(fd, owner.st_uid, owner.st_gid) == 0;
    // Access and modification times are both set to the Date, in whole seconds.
    timespec times[2] = {{when, 0}, {when, 0}};
    ok = ok && ::futimens(fd, times) == 0;
    // close runs even when an earlier step failed, so the descriptor is always released. errno
    // then comes from whichever call failed last.
    ok = (::close(fd) == 0) && ok;
    if (!ok) return std::unexpected(Error(code::io, path + ": " + std::strerror(errno)));
    filled.bytes += m.size() + lines;
    ++filled.messages;
  }
  filled.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return filled;
}

}  // namespace bm::bench
