/*
 * Sends one message over hand-written SMTP on a net::Stream and builds the text of an IMAP APPEND
 * for its Sent copy. Replies buffers bytes from the stream and returns the code of each complete
 * reply. expect checks that code against the one a step needs, and say writes a command line and
 * then calls expect. dialogue runs every step in protocol order on a single Replies, so bytes read
 * past one reply are kept for the next. sendRaw dials, runs the dialogue and closes the stream
 * whatever the outcome, and dataWire prepares the body that dialogue writes after DATA.
 */
#include "mail_send_floor.h"

#include <openssl/crypto.h>

#include <array>
#include <optional>

#include "base/base64.h"

namespace bm::bench {

namespace {

// Reads SMTP replies off the stream, keeping what follows a reply.
class Replies {
 public:
  // Holds a reference only, so the stream must outlive this reader.
  explicit Replies(net::Stream& s) : stream_(s) {}

  // The code of the next whole reply (its last line has a space, or
  // nothing, after the code).
  Result<int> next() {
    // Already-buffered data is tried before any read, because one read can bring in more than one
    // reply.
    for (;;) {
      if (auto code = take()) return *code;
      // The limit is checked before reading, so the buffer can pass 64 KiB by up to one 4096-byte
      // chunk before this fails.
      if (buffer_.size() > kMaxReply) return std::unexpected(Error(code::unavailable, "an endless reply"));
      auto n = stream_.readSome(chunk_);
      if (!n) return std::unexpected(n.error());
      buffer_.append(chunk_.data(), *n);
    }
  }

 private:
  static constexpr size_t kMaxReply = 65536;

  // Continuation lines such as "250-SIZE" have '-' at index 3 and are passed over. "250 OK" or a
  // bare "250" ends the reply, and everything up to its CRLF is erased. With no final line the
  // buffer stays whole and is scanned again from the start.
  std::optional<int> take() {
    size_t start = 0;
    for (;;) {
      size_t end = buffer_.find("\r\n", start);
      if (end == std::string::npos) return std::nullopt;
      std::string_view line(buffer_.data() + start, end - start);
      start = end + 2;
      if (line.size() >= 3 && (line.size() == 3 || line[3] == ' ')) {
        // For "235 ok" this gives 2*100 + 3*10 + 5 = 235.
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        buffer_.erase(0, start);
        return code;
      }
    }
  }

  net::Stream& stream_;
  std::string buffer_;
  std::array<char, 4096> chunk_{};
};

Status expect(Replies& in, int want, std::string_view step) {
  auto code = in.next();
  if (!code) return std::unexpected(code.error());
  if (*code != want) {
    return std::unexpected(Error(code::unavailable, std::string(step) + " answered " + std::to_string(*code)));
  }
  return {};
}

Status say(net::Stream& s, Replies& in, std::string line, int want) {
  // The step name is the first word, so "MAIL FROM:<a@b>" gives "MAIL". "DATA" has no space, so
  // find returns npos and substr keeps the whole line.
  std::string step = line.substr(0, line.find(' '));
  line += "\r\n";
  auto wrote = s.writeAll(line);
  // The copy is wiped before the write result is checked, so it is wiped on failure as well.
  OPENSSL_cleanse(line.data(), line.size());  // the AUTH line holds the password
  if (!wrote) return wrote;
  return expect(in, want, step);
}

std::string authPlain(const RawMessage& m) {
  // The AUTH PLAIN payload is NUL, user, NUL, password, with an empty authorization identity.
  std::string credentials = std::string(1, '\0') + m.user + '\0' + m.password;
  std::string line = "AUTH PLAIN " + base64Encode(credentials);
  // The returned line still carries the credentials in base64; say wipes it after sending.
  OPENSSL_cleanse(credentials.data(), credentials.size());
  return line;
}

Status dialogue(net::Stream& s, const RawMessage& m) {
  Replies in(s);
  if (auto st = expect(in, 220, "the greeting"); !st) return st;
  if (auto st = say(s, in, "EHLO " + m.helo, 250); !st) return st;
  if (auto st = say(s, in, authPlain(m), 235); !st) return st;
  if (auto st = say(s, in, "MAIL FROM:<" + m.from + ">", 250); !st) return st;
  if (auto st = say(s, in, "RCPT TO:<" + m.to + ">", 250); !st) return st;
  if (auto st = say(s, in, "DATA", 354); !st) return st;
  // The body goes out without say: it needs no reply per line and already ends in ".\r\n", after
  // which the server sends its single 250.
  if (auto st = s.writeAll(m.wire); !st) return st;
  if (auto st = expect(in, 250, "the end of the data"); !st) return st;
  return say(s, in, "QUIT", 221);
}

}  // namespace

// A '.' at the very start, or right after an LF, gets a second dot. For example, "a\r\n.b\r\n"
// becomes "a\r\n..b\r\n.\r\n".
std::string dataWire(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 64 + 3);
  for (size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] == '.' && (at == 0 || raw[at - 1] == '\n')) out += '.';
    out += raw[at];
  }
  // This yields the lone-dot terminator only because raw already ends in CRLF.
  out += ".\r\n";
  return out;
}

Status sendRaw(const net::DialOptions& o, const RawMessage& m) {
  auto s = net::Stream::dial(o);
  if (!s) return std::unexpected(s.error());
  // The dialogue status is returned after the stream is closed, on success or failure alike.
  auto st = dialogue(**s, m);
  (*s)->close();
  return st;
}

Result<std::string> appendCommand(std::string_view mailbox, std::string_view dateTime, std::string_view raw) {
  // The floor quotes only what needs no escaping; the lab's Sent does not.
  for (char c : mailbox)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
      return std::unexpected(Error(code::invalid, "the floor files only into a plainly quoted mailbox"));
  // With LITERAL+, "{N+}" lets the literal follow without waiting for a continuation, where N is
  // the byte count of raw; a 3500-byte message gives "{3500+}\r\n" and then the bytes.
  return "APPEND \"" + std::string(mailbox) + "\" (\\Seen) \"" + std::string(dateTime) + "\" {" +
         std::to_string(raw.size()) + "+}\r\n" + std::string(raw);
}

}  // namespace bm::bench
