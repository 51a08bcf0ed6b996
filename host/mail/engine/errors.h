#pragma once
// The mail engine's error vocabulary: every error it reports to the
// interface is one of these codes with its message, arguments filled in.
// The interface translates by code and fills in the arguments again from the
// error's text ("code|arg|arg: message", see Error::text), so the messages
// here are the English ones and stay exactly as written.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace bm::mail {

namespace err {
inline constexpr std::string_view invalidEmail = "invalid_email";
inline constexpr std::string_view missingHost = "missing_host";
inline constexpr std::string_view unknownSecurity = "unknown_security";
inline constexpr std::string_view badPort = "bad_port";
inline constexpr std::string_view plaintextRemote = "plaintext_remote";
inline constexpr std::string_view missingPassword = "missing_password";
inline constexpr std::string_view reach = "reach";
inline constexpr std::string_view tlsFailed = "tls_failed";
inline constexpr std::string_view closed = "closed";
inline constexpr std::string_view connectFailed = "connect_failed";
inline constexpr std::string_view certificate = "certificate";
inline constexpr std::string_view starttlsMissing = "starttls_missing";
inline constexpr std::string_view auth = "auth";
inline constexpr std::string_view authBusy = "auth_busy";
inline constexpr std::string_view authMethod = "auth_method";
inline constexpr std::string_view noAuth = "no_auth";
inline constexpr std::string_view lost = "lost";
inline constexpr std::string_view serverRefused = "server_refused";
inline constexpr std::string_view serverBusy = "server_busy";
inline constexpr std::string_view rejected = "rejected";
inline constexpr std::string_view saveSecretFailed = "save_secret_failed";
inline constexpr std::string_view saveAccountFailed = "save_account_failed";
inline constexpr std::string_view notConnected = "not_connected";
inline constexpr std::string_view secretUnreadable = "secret_unreadable";
inline constexpr std::string_view removeFailed = "remove_failed";
inline constexpr std::string_view unknownFolder = "unknown_folder";
inline constexpr std::string_view noFolder = "no_folder";
inline constexpr std::string_view unknownFlag = "unknown_flag";
inline constexpr std::string_view cacheFailed = "cache_failed";
inline constexpr std::string_view messageGone = "message_gone";
inline constexpr std::string_view unreadable = "unreadable";
inline constexpr std::string_view tooLarge = "too_large";
inline constexpr std::string_view attachmentGone = "attachment_gone";
inline constexpr std::string_view invalidAddress = "invalid_address";
inline constexpr std::string_view noRecipients = "no_recipients";
inline constexpr std::string_view badAttachment = "bad_attachment";
inline constexpr std::string_view tooManyRecipients = "too_many_recipients";
inline constexpr std::string_view demoAddress = "demo_address";
inline constexpr std::string_view missingFooter = "missing_footer";
inline constexpr std::string_view dailyLimit = "daily_limit";
inline constexpr std::string_view counterFailed = "counter_failed";
}  // namespace err

struct ErrorText {
  std::string_view code;
  std::string_view format;     // %s a string, %d an integer in decimal, %q a quoted string
  std::string_view altFormat;  // the second wording of a code that has two; else empty
};

// Every code in the order of the vocabulary.
std::span<const ErrorText> vocabulary();

// The error `code` with its (first, or with `alt` its second) message and
// the arguments in their plain form. An unknown code is a programming error
// and gives the code itself as the message.
Error userError(std::string_view code, std::vector<std::string> args = {}, bool alt = false);

// True for an error of the vocabulary (what passes through every layer
// unchanged), false for transport, protocol and file errors.
bool isUserError(const Error& e);

// printf-style filling of %s, %d and %q from the arguments, in order.
std::string fillMessage(std::string_view format, const std::vector<std::string>& args);
// The value in double quotes, with backslash escapes for quotes,
// backslashes and control characters.
std::string quoteValue(std::string_view s);

}  // namespace bm::mail
