/*
 * Decides which addresses may leave the program and hands them to a launcher. openExternal checks
 * the length first, then the scheme and control characters through isExternalScheme, then UTF-8,
 * and only then calls the launcher. It rewraps launch failures of other codes as unavailable.
 * launchWithGio is the default launcher.
 */
#include "platform/url_opener.h"

#include <gio/gio.h>

#include <array>
#include <memory>

#include "base/utf8.h"

namespace bm::platform {
namespace {

// Lowercase, since the scheme is lowered byte by byte before comparing.
constexpr std::array<std::string_view, 4> kExternalSchemes = {"http", "https", "mailto", "tel"};

// ASCII only, with no locale, so other bytes are compared as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

bool isExternalScheme(std::string_view url) {
  for (char c : url) {
    if (isControl(static_cast<unsigned char>(c))) return false;
  }
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon + 1 == url.size()) return false;
  std::string_view scheme = url.substr(0, colon);
  for (std::string_view allowed : kExternalSchemes) {
    if (scheme.size() != allowed.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i) same = lower(scheme[i]) == allowed[i];
    if (same) return true;
  }
  return false;
}

Status launchWithGio(const std::string& uri) {
  GError* raw = nullptr;
  // The GError is owned by a unique_ptr so it is freed on this path. A null or message-less error
  // gets the fixed text.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    std::unique_ptr<GError, GErrorFree> err(raw);
    return fail(code::unavailable,
                err && err->message ? std::string_view(err->message) : "no default handler for the address");
  }
  return {};
}

Status openExternal(const std::string& url, const UriLauncher& launch) {
  // Checking the length first bounds the scans that follow.
  if (url.size() > kMaxExternalUrlBytes) return fail(code::invalid, "the address is too long to open");
  if (!isExternalScheme(url)) return fail(code::invalid, "only web, mail and phone addresses open outside the program");
  if (!isValidUtf8(url)) return fail(code::invalid, "the address is not valid text");
  auto r = launch(url);
  // A failure already coded unavailable passes through unchanged. Any other code is wrapped, so
  // callers see unavailable with the cause kept in the chain.
  if (!r && r.error().code != code::unavailable) {
    Error e(code::unavailable, "the address couldn't be opened");
    return fail(e.wrap(r.error()));
  }
  return r;
}

Status openExternal(const std::string& url) { return openExternal(url, launchWithGio); }

}  // namespace bm::platform
