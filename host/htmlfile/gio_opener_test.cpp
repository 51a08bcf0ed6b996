// The real desktop launch path: a stub browser registered as the default for
// text/html records the argv it was started with.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "htmlfile/opener.h"
#include "testing/stub_browser.h"
#include "testing/temp_dir.h"

namespace bm::htmlfile {
namespace {

namespace fs = std::filesystem;
using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;

TEST(PageOpenerGio, HandsThePathToTheDefaultBrowserAsOneArgument) {
  auto& browser = bm::testing::StubBrowser::get();
  browser.reset();

  // Shell syntax in the folder name would run, or split the argument, if a
  // shell ever saw the path.
  TempDir pages;
  const std::string folder = pages / "a b;touch pwned&`id` $(id)";
  fs::create_directories(folder);
  const std::string page = folder + "/menu-0123abcd.html";
  writeFile(page, "<!doctype html><title>Menu</title>");

  auto r = GioOpener::instance().open(page);
  ASSERT_TRUE(r.has_value()) << r.error().message;

  auto launched = browser.waitForLaunch();
  ASSERT_TRUE(launched) << "the stub browser never started";
  EXPECT_EQ(*launched, "1\n" + page + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(PageOpenerGio, RefusesARelativePath) {
  auto r = GioOpener::instance().open("menu-0123abcd.html");
  EXPECT_FALSE(r.has_value());
}

}  // namespace
}  // namespace bm::htmlfile
