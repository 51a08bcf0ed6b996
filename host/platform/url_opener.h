#pragma once
// Addresses that leave the program for the user's default handler. Only
// web pages, mail and phone links may: anything else a page could name
// (script, local files, inline data, our own app origin) is kept in.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace bm::platform {

// Longer addresses are refused rather than handed to a handler's argv.
inline constexpr size_t kMaxExternalUrlBytes = 32 * 1024;

// True when the address starts with http:, https:, mailto: or tel: (in any
// case), has something after the colon, and carries no NUL or other control
// character anywhere. No leading space or other prefix is forgiven.
bool isExternalScheme(std::string_view url);

// Starts the handler for one address. The address reaches it as a single
// argument; no shell ever sees it.
using UriLauncher = std::function<Status(const std::string& uri)>;

// The desktop's default handler for the address's scheme, found and started
// by GIO.
Status launchWithGio(const std::string& uri);

// Refuses (code invalid) an address that isExternalScheme rejects, one that
// isn't UTF-8 and one over kMaxExternalUrlBytes; otherwise hands it to
// `launch`. A launch failure comes back with code unavailable.
Status openExternal(const std::string& url, const UriLauncher& launch);
Status openExternal(const std::string& url);

}  // namespace bm::platform
