#pragma once
// The floor of the send figure: the SMTP dialogue the engine holds for one
// message, scripted raw over the same stream and TLS library, and the APPEND
// of its Sent copy written out as the engine writes it. What the engine
// spends beyond this is composing, the guards, the day's count and its own
// session and IMAP bookkeeping.

#include <string>
#include <string_view>

#include "base/error.h"
#include "net/stream.h"

namespace bm::bench {

struct RawMessage {
  std::string helo, user, password;
  std::string from, to;  // the envelope: one recipient, as each message has
  std::string wire;      // dataWire of the message
};

// The message as it goes after DATA: every line that begins with "."
// doubled, then the final ".". `raw` ends in CRLF, as composed mail does.
std::string dataWire(std::string_view raw);

// A new connection for the one message: greeting, EHLO, AUTH PLAIN, MAIL,
// RCPT, DATA, the bytes and ".", QUIT; each step waits for its reply, which
// must carry the code the engine expects there.
Status sendRaw(const net::DialOptions& o, const RawMessage& m);

// APPEND of `raw` to `mailbox`, seen, dated `dateTime` ("15-Dec-2026
// 09:05:07 +0100"), as a LITERAL+ literal: the command for RawImap::run,
// without its tag and final line end.
Result<std::string> appendCommand(std::string_view mailbox, std::string_view dateTime, std::string_view raw);

}  // namespace bm::bench
