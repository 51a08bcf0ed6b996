#pragma once
// SMTP replies: "250-first", "250-second", "250 last". A server's reply is
// outside input, so its lines and their number are capped and every line
// must carry the same code; anything else leaves the session out of step
// and is a protocol error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/line_reader.h"

namespace bm::mail::smtp {

namespace code {
// A well-formed reply that was not the one the command needed. The message
// is the reply code, a space and the reply text (see replyOf).
inline constexpr std::string_view reply = "smtp_reply";
// Bytes that are no SMTP reply, or over a cap; the connection must go.
inline constexpr std::string_view protocol = "smtp_protocol";
}  // namespace code

// RFC 5321 allows 512 bytes; real servers write longer texts, so the cap is
// loose enough for them and still bounds what we hold.
inline constexpr size_t kMaxReplyLineBytes = 4096;
inline constexpr size_t kMaxReplyLines = 100;

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, without the code
  // The lines joined with line feeds.
  std::string text() const;
};

// Reads one whole reply. Stream failures come back unchanged; a line over
// the cap, too many lines, a malformed line or a code that changes within
// the reply give code::protocol.
Result<Reply> readReply(net::LineReader& in);

// The error for a reply that the command did not expect.
Error replyError(const Reply& r);

struct ReplyInfo {
  int code = 0;
  std::string text;
};
// The reply behind an error made by replyError (also when wrapped as a
// cause); nullopt for every other error.
std::optional<ReplyInfo> replyOf(const Error& e);

}  // namespace bm::mail::smtp
