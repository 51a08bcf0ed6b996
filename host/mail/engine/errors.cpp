/*
 * Maps each error code to its English message format and builds Error values from them. userError
 * looks up the code by a linear search of the table. It picks the main or alternate wording, fills
 * the placeholders in order, and keeps the raw arguments on the error. isUserError tests
 * membership in the same table, and quoteValue renders %q arguments.
 */
#include "mail/engine/errors.h"

#include <array>
#include <cstdio>

namespace bm::mail {

namespace {
// to_array sets the size from the list. Only server_refused and counter_failed have a second
// wording; every other entry's altFormat is empty.
constexpr std::array kVocabulary = std::to_array<ErrorText>({
    {err::invalidEmail, "Enter a valid email address.", {}},
    {err::missingHost, "Enter the %s server name.", {}},
    {err::unknownSecurity, "Unknown %s security setting %q.", {}},
    {err::badPort, "The %s port must be between 1 and 65535.", {}},
    {err::plaintextRemote, "Unencrypted connections are only allowed to this computer. Choose SSL/TLS or STARTTLS for %s.", {}},
    {err::missingPassword, "Enter your password or app password.", {}},
    {err::reach, "Couldn't reach %s:%d. Check the server name and your connection.", {}},
    {err::tlsFailed, "Couldn't set up a secure connection with %s:%d. Check the port and security setting.", {}},
    {err::closed, "%s:%d closed the connection. Check the port and security setting.", {}},
    {err::connectFailed, "Couldn't connect to %s:%d: %s", {}},
    {err::certificate, "The mail server's security certificate isn't valid.", {}},
    {err::starttlsMissing, "%s doesn't offer STARTTLS on port %d. Choose SSL/TLS instead.", {}},
    {err::auth, "Wrong email or app password.", {}},
    {err::authBusy, "%s couldn't sign you in right now (%s). Try again in a few minutes.", {}},
    {err::authMethod, "%s asks for a sign-in method Brindlemoor doesn't support (%s).", {}},
    {err::noAuth, "%s doesn't accept a sign-in on port %d. Check the SMTP port and security setting.", {}},
    {err::lost, "Lost the connection to %s. Try again.", {}},
    {err::serverRefused, "%s refused the request: %s", "%s refused the request."},
    {err::serverBusy, "The mail server couldn't take the message right now: %s. Try again in a few minutes.", {}},
    {err::rejected, "The mail server rejected the message: %s", {}},
    {err::saveSecretFailed, "Couldn't save the password on this computer: %s", {}},
    {err::saveAccountFailed, "Couldn't save the mailbox settings: %s", {}},
    {err::notConnected, "No mailbox is connected.", {}},
    {err::secretUnreadable, "The saved password can't be read on this computer. Connect your mailbox again.", {}},
    {err::removeFailed, "Couldn't remove the saved mailbox: %s", {}},
    {err::unknownFolder, "Unknown folder %q.", {}},
    {err::noFolder, "This mailbox has no %s folder.", {}},
    {err::unknownFlag, "Unknown flag %q.", {}},
    {err::cacheFailed, "Couldn't save the mail cache: %s", {}},
    {err::messageGone, "This message is no longer on the server.", {}},
    {err::unreadable, "This message couldn't be read.", {}},
    {err::tooLarge, "This email is over %d MB, too big to open here. Open it in your usual mail app.", {}},
    {err::attachmentGone, "That attachment isn't in the message any more.", {}},
    {err::invalidAddress, "“%s” isn't a valid email address.", {}},
    {err::noRecipients, "Add at least one recipient.", {}},
    {err::badAttachment, "The attachment “%s” couldn't be read.", {}},
    {err::tooManyRecipients, "An email can go to at most %d recipients (To, Cc and Bcc together). Split it into smaller sends.", {}},
    {err::demoAddress, "%s is a demo address and can't receive email. Use the business's real address.", {}},
    {err::missingFooter, "This email has no unsubscribe footer, so it wasn't sent. Anti-spam law (CASL) requires one in every email.", {}},
    {err::dailyLimit, "Brindlemoor sends to at most %d recipients a day. Recipients left today: %d. Send this email tomorrow.", {}},
    {err::counterFailed, "Couldn't read today's send count: %s", "Couldn't save today's send count: %s"},
});

// Returns the first entry with the code, or null for an unknown one. The pointer points into the
// static table, so it stays valid for the life of the program.
const ErrorText* find(std::string_view code) {
  for (const auto& e : kVocabulary)
    if (e.code == code) return &e;
  return nullptr;
}
}  // namespace

std::span<const ErrorText> vocabulary() { return kVocabulary; }

// Reading the bytes as unsigned char keeps bytes at or above 0x80 unchanged, so multibyte text
// passes through. Control bytes without a named escape become \xNN.
std::string quoteValue(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[5];
          // The buffer holds four characters plus the terminator, for example \x00 for byte 0.
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Every '%' followed by a character uses up that pair. "%%" writes a single '%'. 'q' quotes the
// next argument, and any other letter inserts it as is, so %s and %d behave the same. For example,
// "reach %s:%d" with {"::1", "993"} gives "reach ::1:993".
std::string fillMessage(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A '%' that is the last character is copied literally.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next < args.size()) {
      out += verb == 'q' ? quoteValue(args[next]) : args[next];
      ++next;
    }
  }
  return out;
}

Error userError(std::string_view code, std::vector<std::string> args, bool alt) {
  const ErrorText* def = find(code);
  // An unknown code becomes its own format. alt falls back to the main wording when the entry has
  // no alternate.
  std::string_view format = !def ? code : (alt && !def->altFormat.empty() ? def->altFormat : def->format);
  Error e(code, fillMessage(format, args));
  e.args = std::move(args);
  return e;
}

// Membership is decided by the code alone, so an Error built elsewhere with a vocabulary code also
// counts.
bool isUserError(const Error& e) { return find(e.code) != nullptr; }

}  // namespace bm::mail
