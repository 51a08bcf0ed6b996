#include "mail_list_floor.h"

#include <openssl/crypto.h>

#include <array>

#include "mail/imap/command.h"

namespace bm::bench {

Result<std::unique_ptr<RawImap>> RawImap::open(const net::DialOptions& o, std::string_view user,
                                               std::string_view password) {
  auto s = net::Stream::dial(o);
  if (!s) return std::unexpected(s.error());
  std::unique_ptr<RawImap> raw(new RawImap(std::move(*s)));
  if (auto greeting = raw->readTo("*"); !greeting) return std::unexpected(greeting.error());
  // The engine's own command writer, so the password is quoted as it
  // quotes it; the lab's password needs no literal.
  mail::imap::Command login("LOGIN");
  login.string(user).string(password);
  std::string tag = "F" + std::to_string(raw->next_++);
  auto pieces = login.pieces(tag, false);
  if (pieces.size() != 1) {
    mail::imap::wipe(pieces);
    return std::unexpected(Error(code::invalid, "the floor signs in only with a quoted password"));
  }
  auto in = raw->send(std::move(pieces.front()), tag);
  mail::imap::wipe(pieces);
  if (!in) return std::unexpected(in.error());
  return raw;
}

RawImap::~RawImap() {
  if (stream_) stream_->close();
}

Result<size_t> RawImap::run(std::string_view command) {
  std::string tag = "F" + std::to_string(next_++);
  return send(tag + " " + std::string(command) + "\r\n", tag);
}

Result<size_t> RawImap::send(std::string line, const std::string& tag) {
  auto wrote = stream_->writeAll(line);
  OPENSSL_cleanse(line.data(), line.size());
  if (!wrote) return std::unexpected(wrote.error());
  return readTo(tag);
}

// Looks only for CRLF, the tag and a space; a literal could in principle
// hold that sequence, which no message of the figures does.
Result<size_t> RawImap::readTo(const std::string& tag) {
  const std::string needle = "\r\n" + tag + " ";
  std::string window = "\r\n";  // an answer that is the tagged line alone
  std::array<char, 65536> buf{};
  size_t total = 0;
  for (;;) {
    auto n = stream_->readSome(buf);
    if (!n) return std::unexpected(n.error());
    total += *n;
    window.append(buf.data(), *n);
    size_t at = window.find(needle);
    if (at == std::string::npos) {
      window.erase(0, window.size() > needle.size() ? window.size() - needle.size() : 0);
      continue;
    }
    size_t status = at + needle.size();
    size_t end = window.find("\r\n", status);
    if (end == std::string::npos) {
      window.erase(0, at);
      continue;
    }
    std::string_view answer(window.data() + status, end - status);
    if (tag != "*" && !answer.starts_with("OK")) return std::unexpected(Error(code::unavailable, std::string(answer)));
    return total;
  }
}

void RawImap::logout() {
  if (stream_) (void)run("LOGOUT");
  stream_.reset();
}

}  // namespace bm::bench
