/*
 * Parses SMTP replies from a LineReader and turns unwanted replies into errors that can be read
 * back. readReply checks each line with headOf, collects the line texts and stops at the first
 * line without a hyphen. replyError writes the code and text into an Error message, and replyOf
 * parses that message again.
 */
#include "mail/smtp/reply.h"

#include <cstdlib>

namespace bm::mail::smtp {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Error protocolError(std::string_view why) {
  return Error(code::protocol, std::string("the server's reply is not SMTP: ") + std::string(why));
}

// The code of one reply line and whether the reply goes on after it.
struct LineHead {
  int code = 0;
  bool more = false;
};

Result<LineHead> headOf(std::string_view line) {
  if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
    return std::unexpected(protocolError("a line does not start with a three-digit code"));
  // Only the classes 2 to 5 exist, so "199" and "600" are refused; a line of exactly three digits
  // is a last line with empty text.
  if (line[0] < '2' || line[0] > '5') return std::unexpected(protocolError("a reply code is out of range"));
  LineHead h;
  h.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (line.size() > 3) {
    if (line[3] != ' ' && line[3] != '-')
      return std::unexpected(protocolError("a reply code is not followed by a space or a hyphen"));
    h.more = line[3] == '-';
  }
  return h;
}

}  // namespace

std::string Reply::text() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

Result<Reply> readReply(net::LineReader& in) {
  Reply r;
  for (;;) {
    auto line = in.readLine(kMaxReplyLineBytes);
    if (!line) {
      // The reader's own length error becomes a protocol error, so callers see one code for every
      // cap.
      if (line.error().is(net::lineTooLongCode)) return std::unexpected(protocolError("a line is too long"));
      return std::unexpected(line.error());
    }
    auto head = headOf(*line);
    if (!head) return std::unexpected(head.error());
    if (!r.lines.empty() && head->code != r.code)
      return std::unexpected(protocolError("the code changes within one reply"));
    // The count is checked before adding, so a reply holds at most kMaxReplyLines lines and the
    // next line fails.
    if (r.lines.size() == kMaxReplyLines) return std::unexpected(protocolError("too many lines in one reply"));
    r.code = head->code;
    // Drops the code and its separator: "250-SIZE 100" keeps "SIZE 100", and "221" keeps an empty
    // text.
    r.lines.push_back(line->size() > 4 ? line->substr(4) : std::string());
    if (!head->more) return r;
  }
}

Error replyError(const Reply& r) {
  return Error(code::reply, std::to_string(r.code) + " " + r.text());
}

std::optional<ReplyInfo> replyOf(const Error& e) {
  for (const Error* at = &e; at; at = at->cause.get()) {
    if (!at->is(code::reply)) continue;
    const std::string& m = at->message;
    // Only the first reply-coded error in the cause chain is tried; a malformed message there
    // gives nullopt without searching deeper.
    if (m.size() < 4 || !isDigit(m[0]) || !isDigit(m[1]) || !isDigit(m[2]) || m[3] != ' ') return std::nullopt;
    return ReplyInfo{std::atoi(m.substr(0, 3).c_str()), m.substr(4)};
  }
  return std::nullopt;
}

}  // namespace bm::mail::smtp
