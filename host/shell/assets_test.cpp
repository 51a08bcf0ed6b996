/*
 * Runs assetPath over a table of request paths, each mapped under the asset prefix or refused,
 * plus one path holding a NUL byte.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

namespace bm::shell {
namespace {

TEST(AssetPath, StaysInsideTheAssetRoot) {
  struct Case {
    const char* request;
    const char* resource;  // null: refused
  };
  const Case cases[] = {
      {"/", "/com/brindlemoor/frontend/index.html"},
      {"", "/com/brindlemoor/frontend/index.html"},
      {"/assets/app-1a2b.js", "/com/brindlemoor/frontend/assets/app-1a2b.js"},
      {"/../secret", nullptr},
      {"/assets/../index.html", nullptr},
      {"/./index.html", nullptr},
      {"//index.html", nullptr},
      {"/assets/", nullptr},
      {"/a\\b", nullptr},
      {"relative.js", nullptr},
  };
  for (const auto& c : cases) {
    auto r = assetPath(c.request);
    if (!c.resource) {
      EXPECT_FALSE(r) << c.request;
    } else {
      EXPECT_EQ(r, c.resource) << c.request;
    }
  }
  // Built with an explicit length so the NUL stays in the view; a plain literal would end at it.
  EXPECT_FALSE(assetPath(std::string_view("/a\0b", 4)));
}

}  // namespace
}  // namespace bm::shell
