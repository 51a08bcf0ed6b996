/*
 * Checks the scheme filter on accepted and refused addresses. Checks that openExternal calls the
 * launcher only for accepted addresses and passes them unchanged, and that any launch failure
 * comes back as unavailable. Through a stub default browser, checks that GIO delivers an address
 * full of shell syntax as one untouched argument.
 */
#include "platform/url_opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "testing/stub_browser.h"
#include "testing/temp_dir.h"

namespace bm::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

using namespace std::string_literals;

TEST(ExternalScheme, OnlyWebMailAndPhoneLeaveTheProgram) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://example.test/", true},
      {"https://example.test/menu?a=1&b=2#top", true},
      {"HTTPS://EXAMPLE.TEST/", true},
      {"HtTp://example.test", true},
      {"mailto:owner@example.test?subject=Hello", true},
      {"MAILTO:owner@example.test", true},
      {"tel:+15551234567", true},
      {"https://example.test/caf\xc3\xa9", true},

      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"app://brindlemoor/index.html", false},
      {"ftp://example.test/file", false},
      {"httpx://example.test/", false},
      {"http", false},
      {"https:", false},
      {"example.test/https://x", false},
      {"//example.test/", false},
      {"", false},
      {" https://example.test/", false},
      {"\thttps://example.test/", false},
      {"https ://example.test/", false},
      {"https://example.test/\0.evil"s, false},
      {"https://example.test/a\nb", false},
      {"https://example.test/a\rb", false},
      {"https://example.test/\x7f", false},
      {"\0https://example.test/"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.url));
    EXPECT_EQ(isExternalScheme(c.url), c.allowed);
  }
}

TEST(OpenExternal, HandsOnlyAllowedAddressesToTheLauncher) {
  std::vector<std::string> launched;
  UriLauncher record = [&](const std::string& uri) -> Status {
    launched.push_back(uri);
    return {};
  };
  const std::string kPrefix = "https://example.test/";
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.test/a b", true},
      {"mailto:owner@example.test", true},
      {kPrefix + std::string(kMaxExternalUrlBytes - kPrefix.size(), 'a'), true},
      {kPrefix + std::string(kMaxExternalUrlBytes - kPrefix.size() + 1, 'a'), false},
      {"file:///home", false},
      {"https://example.test/\xff\xfe", false},
      {"https://example.test/\0"s, false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Only the first 40 bytes and the size are traced, so the 32 KiB cases stay readable.
    SCOPED_TRACE(::testing::PrintToString(c.url.substr(0, 40)) + " (" + std::to_string(c.url.size()) + " bytes)");
    launched.clear();
    auto r = openExternal(c.url, record);
    EXPECT_EQ(r.has_value(), c.opens);
    if (c.opens) {
      ASSERT_EQ(launched.size(), 1u);
      EXPECT_TRUE(launched[0] == c.url);
    } else {
      EXPECT_TRUE(launched.empty());
      EXPECT_EQ(r.error().code, code::invalid);
    }
  }
}

TEST(OpenExternal, ALaunchFailureIsUnavailable) {
  struct Case {
    const char* name;
    std::string code;
  };
  // One launcher returns unavailable itself and another returns a different code; both must come
  // out unavailable.
  for (const Case& c : {Case{"the handler's own code", std::string(code::unavailable)}, Case{"another code", "os"}}) {
    SCOPED_TRACE(c.name);
    auto r = openExternal("https://example.test/", [&](const std::string&) -> Status { return fail(c.code, "boom"); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, code::unavailable);
  }
}

TEST(OpenExternalGio, TheAddressReachesTheDefaultBrowserAsOneArgument) {
  auto& browser = bm::testing::StubBrowser::get();
  browser.reset();

  // Shell syntax would run, or split the argument, if a shell ever saw it.
  const std::string url = "https://example.test/menu?a=1;touch%20pwned&b=$(id)&c='x'|true";
  auto r = openExternal(url);
  ASSERT_TRUE(r.has_value()) << r.error().chain();

  auto launched = browser.waitForLaunch();
  ASSERT_TRUE(launched) << "the stub browser never started";
  // The stub's record must show one argument holding the whole address, unsplit and unexpanded.
  EXPECT_EQ(*launched, "1\n" + url + "\n");
  // A relative path, checked in the current directory where a shell would have run the command.
  EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace bm::platform
