/*
 * Pins the exact header pair list and a sample of type lookups, including an upper-case extension,
 * a dotted folder name and a file without an extension.
 */
#include "csp/security_headers.h"

#include <gtest/gtest.h>

namespace bm::csp {
namespace {

TEST(SecurityHeaders, BothHeadersWithTheirExactValues) {
  auto h = securityHeaders();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
  EXPECT_EQ(h[1].first, "Content-Security-Policy");
  EXPECT_EQ(h[1].second, "frame-ancestors 'none'; object-src 'none'; base-uri 'none'");
}

TEST(SecurityHeaders, MimeTypes) {
  struct Case {
    const char* path;
    const char* type;
  };
  // "/noext" has no dot at all and falls to application/octet-stream, just as the dotted folder
  // does.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/app-3f2a.JS", "text/javascript; charset=utf-8"},
      {"/assets/app.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/fonts/x.woff2", "font/woff2"},
      {"/assets.v2/README", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeTypeFor(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace bm::csp
