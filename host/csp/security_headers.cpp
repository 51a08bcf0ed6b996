/*
 * Supplies the fixed response headers and picks a content type from a path's last extension,
 * matched against a table without regard to ASCII case; anything unmatched is served as
 * application/octet-stream.
 */
#include "csp/security_headers.h"

#include <algorithm>
#include <cctype>

namespace bm::csp {

std::vector<std::pair<std::string, std::string>> securityHeaders() {
  // The order is fixed: nosniff first, then the policy, which the tests check by index.
  return {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", std::string(kContentSecurityPolicy)}};
}

std::string mimeTypeFor(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".pdf", "application/pdf"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  };
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, not the file: "/assets.v2/README" has
  // its dot at 7 and its last slash at 10, so it is served as bytes.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The extension keeps its dot, so "/app.JS" yields ".JS", which is lowered to ".js" before the
  // table lookup.
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace bm::csp
