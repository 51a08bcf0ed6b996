#pragma once
// Errors are values: every engine operation returns Result<T>. An Error carries
// a short machine code that callers compare (never the text), a message, and
// optionally the cause it wraps (another Error or an OS errno).

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

// The machine codes the interface receives, each word written once: in a
// bound method's rejection ("code: message") or in a record's error field.
// The mail engine keeps its own vocabulary beside its texts.
namespace code {
// Spoken by more than one component.
inline constexpr std::string_view invalid = "invalid";
inline constexpr std::string_view tooLarge = "too_large";
inline constexpr std::string_view io = "io";
inline constexpr std::string_view diskFull = "disk_full";
inline constexpr std::string_view corrupt = "corrupt";
inline constexpr std::string_view locked = "locked";
inline constexpr std::string_view unavailable = "unavailable";
inline constexpr std::string_view cancelled = "cancelled";
// An OS failure that no component has mapped to its own vocabulary yet.
inline constexpr std::string_view os = "os";

// The page writer and the PDF saver.
inline constexpr std::string_view empty = "empty";
inline constexpr std::string_view notHtml = "not_html";
inline constexpr std::string_view writeFailed = "write_failed";
inline constexpr std::string_view openFailed = "open_failed";
inline constexpr std::string_view printFailed = "print_failed";

// The gateway's refusal of a request it will not send.
inline constexpr std::string_view osmInvalidRequest = "osm_invalid_request";

// The website checker's result words.
inline constexpr std::string_view blocked = "blocked";
inline constexpr std::string_view redirects = "redirects";
inline constexpr std::string_view invalidUrl = "invalid_url";
inline constexpr std::string_view offSite = "off_site";
inline constexpr std::string_view dns = "dns";          // the name does not exist
inline constexpr std::string_view timeout = "timeout";  // the deadline passed first
inline constexpr std::string_view network = "network";  // any other failure
inline constexpr std::string_view refused = "refused";
inline constexpr std::string_view tls = "tls";
}  // namespace code

struct Error {
  std::string code;
  std::string message;
  // The plain values filled into the message, for an interface that
  // translates the message by its code and fills them in again.
  std::vector<std::string> args;
  std::shared_ptr<const Error> cause;  // wrapped error, may be null
  int sysErrno = 0;                    // OS error behind this one, 0 if none

  Error() = default;
  Error(std::string_view c, std::string_view m) : code(c), message(m) {}

  bool is(std::string_view c) const { return code == c; }

  // "code: message", the form the store, the page writer and the secret
  // methods hand to the interface; with arguments "code|arg|arg: message",
  // each argument escaped as a URL query component so that neither "|" nor
  // ":" can appear inside one.
  std::string text() const;

  // The message followed by the causes' messages, for diagnostics only.
  std::string chain() const;

  Error& wrap(Error inner);
  Error& withErrno(int e);
};

// Letters, digits, "-", "_", "." and "~" stay; a space becomes "+"; every
// other byte becomes %XX.
std::string queryEscape(std::string_view s);

// An Error for an OS failure: code os, message = strerror text, sysErrno set.
Error sysError(int err);
std::string errnoText(int err);

// True for the errno values that mean the disk (or quota) is full.
bool isDiskFullErrno(int err);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string_view c, std::string_view m) {
  return std::unexpected(Error(c, m));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace bm
