#pragma once
// The web addresses the checker agrees to fetch: http or https on the
// ordinary ports, with no user information. Applied to the address a user
// or listing gives and, later, to every redirect target.

#include <string>
#include <string_view>

#include "base/error.h"

namespace bm::checker {

struct TargetUrl {
  std::string text;    // normalised form: the cache key and the reported url
  std::string scheme;  // "http" or "https"
  std::string host;    // as parsed, IPv6 without brackets, no port
  std::string port;    // empty when absent
  std::string asciiHost;  // the host as looked up and dialled (IDN in punycode); empty if it has none
  bool userInfo = false;  // any "user@" part, even an empty one

  // The port a connection goes to: the given one or the scheme's own.
  int portNumber() const;
  // The URL as it is requested: `text` with the host in its DNS form.
  std::string fetchText() const;
};

// Parses an absolute URL into its parts, then applies checkTarget. Parse
// failures keep code invalid_url so every bad input reads alike to callers.
Result<TargetUrl> parseTarget(std::string_view url, bool anyPort, int extraPort = 0);

// The parts alone, for rules that must judge a URL before the URL rules do.
Result<TargetUrl> parseUrl(std::string_view url);

// The URL rules alone, over parts already parsed. `anyPort` lifts the port
// rule; `extraPort`, when not 0, is the one port allowed beside 80 and 443.
// Both are for fixtures, never set by the program.
Status checkTarget(const TargetUrl& url, bool anyPort, int extraPort = 0);

// Where a link or a Location header leads from `base`: relative forms are
// resolved, spaces and other raw bytes are percent-encoded, and schemes we
// do not fetch still parse so the URL rules can refuse them in our words.
Result<std::string> resolveReference(std::string_view base, std::string_view ref);

// What the user typed or a listing held: trimmed, https assumed when no
// scheme is given, empty path made "/", fragment dropped.
Result<TargetUrl> normalizeURL(std::string_view text, bool anyPort, int extraPort = 0);

}  // namespace bm::checker
