/*
 * Runs the client side of an SMTP session over a ByteStream. greet reads the 220 banner, hello
 * sends EHLO and stores the offered extensions, startTls upgrades the stream and repeats EHLO,
 * auth signs in with PLAIN or LOGIN, data writes a dot-stuffed message and quit ends the session.
 * send, read and data clear inStep_ after a write or read failure, so later sends refuse to run.
 * Buffers that held credentials are wiped before release.
 */
#include "mail/smtp/session.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "base/base64.h"
#include "mail/smtp/loopback.h"
#include "mail/text.h"

namespace bm::mail::smtp {

namespace {

// A LOGIN exchange asks for two things; a server that keeps prompting is
// not one we can follow.
constexpr int kMaxLoginPrompts = 4;

constexpr std::string_view kAsciiSpace = " \t\r\n\f\v";

// Text that held a secret: overwritten before its memory is given back.
struct Wiped {
  std::string s;
  explicit Wiped(std::string v) : s(std::move(v)) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  // Copying is deleted, so each secret has one owner, which wipes the bytes before the string
  // frees them.
  ~Wiped() { OPENSSL_cleanse(s.data(), s.size()); }
};

std::string_view trimAscii(std::string_view s) {
  auto b = s.find_first_not_of(kAsciiSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kAsciiSpace) - b + 1);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::vector<std::string> splitSpace(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    auto b = s.find_first_not_of(kAsciiSpace, i);
    if (b == std::string_view::npos) break;
    auto e = s.find_first_of(kAsciiSpace, b);
    if (e == std::string_view::npos) e = s.size();
    out.emplace_back(s.substr(b, e - b));
    i = e;
  }
  return out;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains what cannot loop
  // forever.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

Error protocolError(std::string_view message) { return Error(code::protocol, message); }

}  // namespace

Session::Session(net::ByteStream& stream, SessionConfig config)
    : stream_(stream), in_(stream), config_(std::move(config)) {
  if (config_.serverName.empty()) config_.serverName = config_.host;
}

Status Session::send(std::string_view line) {
  // A CR or LF would let a value start a second command, so such a line is refused before anything
  // is written.
  if (line.find_first_of("\r\n") != std::string_view::npos)
    return fail(bm::code::invalid, "an SMTP command may not hold a line break");
  if (!inStep_) return fail(protocolError("the SMTP session is out of step"));
  Wiped wire(std::string(line) + "\r\n");
  auto st = stream_.writeAll(wire.s);
  if (!st) inStep_ = false;
  return st;
}

Result<Reply> Session::read() {
  auto r = readReply(in_);
  if (!r) inStep_ = false;
  return r;
}

Result<Reply> Session::command(std::string_view line) {
  if (auto st = send(line); !st) return std::unexpected(st.error());
  return read();
}

Result<Reply> Session::expect(std::string_view line, int code) {
  auto r = command(line);
  if (r && r->code != code) return std::unexpected(replyError(*r));
  return r;
}

Status Session::greet() {
  auto r = read();
  if (!r) return std::unexpected(r.error());
  if (r->code != 220) return fail(replyError(*r));
  return {};
}

Status Session::hello(std::string_view name) {
  extensions_.clear();
  helloName_ = name;
  auto r = expect("EHLO " + std::string(name), 250);
  if (!r) return std::unexpected(r.error());
  // The first line greets us by name; each further one is a keyword and
  // its parameters.
  for (size_t i = 1; i < r->lines.size(); ++i) {
    std::string_view l = trimAscii(r->lines[i]);
    auto sp = l.find_first_of(kAsciiSpace);
    std::string_view params = sp == std::string_view::npos ? std::string_view{} : trimAscii(l.substr(sp));
    // For example, "AUTH PLAIN LOGIN" is stored as ("AUTH", "PLAIN LOGIN"); keywords are
    // uppercased to match extension()'s uppercased lookup.
    if (!l.empty()) extensions_.emplace_back(upper(l.substr(0, sp)), std::string(params));
  }
  return {};
}

Status Session::startTls() {
  if (helloName_.empty()) return fail(bm::code::invalid, "STARTTLS comes after EHLO");
  if (!extension("STARTTLS")) return fail(code::noStartTls, "the server does not offer STARTTLS");
  if (auto r = expect("STARTTLS", 220); !r) return std::unexpected(r.error());
  // Whatever arrived with the answer was sent before the handshake and may
  // come from anyone on the path.
  in_.discard();
  // The extensions were learned before TLS, so they are dropped and learned again by the EHLO
  // after the handshake.
  extensions_.clear();
  if (auto st = stream_.startTls(); !st) {
    inStep_ = false;
    return st;
  }
  return hello(helloName_);
}

std::optional<std::string> Session::extension(std::string_view keyword) const {
  std::string key = upper(keyword);
  for (const auto& [k, v] : extensions_)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> Session::authMechanisms() const {
  auto params = extension("AUTH");
  return params ? splitSpace(upper(*params)) : std::vector<std::string>{};
}

Status Session::auth(std::string_view user, std::string_view pass) {
  if (!extension("AUTH")) return fail(code::noAuth, "the server offers no sign-in");
  auto mechs = authMechanisms();
  auto offers = [&](std::string_view m) { return std::find(mechs.begin(), mechs.end(), m) != mechs.end(); };
  // PLAIN is chosen when both are offered; with neither, the error message is the comma-joined
  // list of offered mechanisms.
  if (offers("PLAIN")) return plain(user, pass);
  if (offers("LOGIN")) return login(user, pass);
  std::string list;
  for (const auto& m : mechs) list += (list.empty() ? "" : ", ") + m;
  return fail(code::authMethod, list);
}

Status Session::mayAuthenticate() const {
  // Without encryption a password may go only to a loopback server name, and the server name must
  // equal config_.host.
  if (!stream_.encrypted() && !isLoopback(config_.serverName))
    return fail(code::unencrypted, "unencrypted connection");
  if (config_.serverName != config_.host) return fail(code::wrongHost, "wrong host name");
  return {};
}

Status Session::plain(std::string_view user, std::string_view pass) {
  if (auto st = mayAuthenticate(); !st) return st;
  // The PLAIN form is an empty authorization identity, then the user and the password, each after
  // a zero byte.
  Wiped credentials(std::string(1, '\0') + std::string(user) + '\0' + std::string(pass));
  Wiped line("AUTH PLAIN " + base64Encode(credentials.s));
  auto r = command(line.s);
  if (!r) return std::unexpected(r.error());
  if (r->code == 235) return {};
  // A 334 asks for the answer in a second step, which this path does not give, so the exchange is
  // cancelled to keep the session in step.
  if (r->code == 334) {
    cancelExchange();
    return fail(protocolError("unexpected PLAIN challenge"));
  }
  return fail(failedSignIn(*r, user, pass));
}

Status Session::login(std::string_view user, std::string_view pass) {
  if (auto st = mayAuthenticate(); !st) return st;
  auto r = command("AUTH LOGIN");
  for (int prompts = 0;; ++prompts) {
    if (!r) return std::unexpected(r.error());
    if (r->code == 235) return {};
    if (r->code != 334) return fail(failedSignIn(*r, user, pass));
    // Prompt counts 0 to 3 get answers; a fifth 334 after four answers cancels the exchange.
    if (prompts == kMaxLoginPrompts) {
      cancelExchange();
      return fail(protocolError("too many LOGIN prompts"));
    }
    auto answer = loginAnswer(*r, user, pass);
    if (!answer) {
      cancelExchange();
      return std::unexpected(answer.error());
    }
    Wiped encoded(base64Encode(*answer));
    // The raw answer is a copy of the user or the password, so it is wiped as soon as it is
    // encoded.
    OPENSSL_cleanse(answer->data(), answer->size());
    r = command(encoded.s);
  }
}

Result<std::string> Session::loginAnswer(const Reply& challenge, std::string_view user, std::string_view pass) {
  auto decoded = base64Decode(trimAscii(challenge.text()));
  if (!decoded) return fail(protocolError("unexpected LOGIN prompt"));
  // A decoded prompt that begins with "user" or "pass" in any letter case is answered; any other
  // prompt fails.
  std::string prompt = asciiLower(trimAscii(*decoded));
  if (prompt.starts_with("user")) return std::string(user);
  if (prompt.starts_with("pass")) return std::string(pass);
  return fail(protocolError("unexpected LOGIN prompt"));
}

// "*" ends an exchange we cannot finish; the server's answer to it is read
// so that the session stays in step for QUIT.
void Session::cancelExchange() {
  if (auto r = command("*"); !r) inStep_ = false;
}

Error Session::failedSignIn(const Reply& r, std::string_view user, std::string_view pass) const {
  // The reply text is copied, and any echo of the password is replaced by "***" before it becomes
  // an error: the plain password, its base64 form, or the PLAIN form.
  Reply shown = r;
  Wiped plainForm(base64Encode(std::string(1, '\0') + std::string(user) + '\0' + std::string(pass)));
  Wiped passForm(base64Encode(pass));
  for (auto& l : shown.lines) {
    replaceAll(l, plainForm.s, "***");
    replaceAll(l, passForm.s, "***");
    replaceAll(l, pass, "***");
  }
  return replyError(shown);
}

Result<Reply> Session::data(std::string_view message) {
  if (!inStep_) return fail(protocolError("the SMTP session is out of step"));
  // Written in pieces between the dots to double, so a large message is
  // never copied whole.
  size_t start = 0;
  // Each dot at a line start ends a piece that includes it, and the next piece starts on the same
  // dot, so "a\r\n.b" goes out as "a\r\n." then ".b".
  for (size_t at = 0; at <= message.size(); ++at) {
    bool lineStart = at == 0 || message[at - 1] == '\n';
    if (at < message.size() && lineStart && message[at] == '.') {
      if (auto st = stream_.writeAll(message.substr(start, at - start + 1)); !st) {
        inStep_ = false;
        return std::unexpected(st.error());
      }
      start = at;  // the dot goes out once more with the next piece
    }
  }
  // A message ending in CRLF needs only ".\r\n"; otherwise a CRLF is added first so the end marker
  // sits on its own line, even for an empty message.
  std::string_view end = message.ends_with("\r\n") ? ".\r\n" : "\r\n.\r\n";
  for (std::string_view piece : {message.substr(start), end}) {
    if (auto st = stream_.writeAll(piece); !st) {
      inStep_ = false;
      return std::unexpected(st.error());
    }
  }
  // The reply to the end marker is returned whatever its code, and the caller judges it.
  return read();
}

Status Session::quit() {
  if (auto r = expect("QUIT", 221); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace bm::mail::smtp
