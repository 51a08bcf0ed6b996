#pragma once
// Every response the view's asset server sends carries these headers; the
// page's own meta policy applies on top, and this one adds what a meta
// element cannot say (frame-ancestors).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm::csp {

inline constexpr std::string_view kContentSecurityPolicy = "frame-ancestors 'none'; object-src 'none'; base-uri 'none'";

std::vector<std::pair<std::string, std::string>> securityHeaders();

// The type an asset is served with. nosniff makes the browser trust it, so a
// wrong or missing type breaks scripts and styles; unknown files are bytes.
std::string mimeTypeFor(std::string_view path);

}  // namespace bm::csp
