// The real desktop launch path: a stub browser registered as the default for
// text/html records the argv it was started with.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "htmlfile/opener.h"
#include "testing/temp_dir.h"

namespace bm::htmlfile {
namespace {

namespace fs = std::filesystem;
using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;

// A desktop of our own: GIO reads these settings once per process, so the
// folder lives as long as the process does.
struct StubDesktop {
  TempDir home;
  std::string record = home / "argv";

  StubDesktop() {
    const std::string stub = home / "stub-browser";
    writeFile(stub, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + ".tmp' && mv '" + record +
                        ".tmp' '" + record + "'\n");
    fs::permissions(stub, fs::perms::owner_all);
    fs::create_directories(home / "data/applications");
    writeFile(home / "data/applications/bm-stub-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Stub Browser\nExec=" + stub +
                  " %f\nMimeType=text/html;\nNoDisplay=true\n");
    fs::create_directories(home / "config");
    writeFile(home / "config/mimeapps.list", "[Default Applications]\ntext/html=bm-stub-browser.desktop\n");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);
  }

  static StubDesktop& get() {
    static StubDesktop d;
    return d;
  }
};

TEST(PageOpenerGio, HandsThePathToTheDefaultBrowserAsOneArgument) {
  auto& desktop = StubDesktop::get();
  fs::remove(desktop.record);

  // Shell syntax in the folder name would run, or split the argument, if a
  // shell ever saw the path.
  TempDir pages;
  const std::string folder = pages / "a b;touch pwned&`id` $(id)";
  fs::create_directories(folder);
  const std::string page = folder + "/menu-0123abcd.html";
  writeFile(page, "<!doctype html><title>Menu</title>");

  auto r = GioOpener::instance().open(page);
  ASSERT_TRUE(r.has_value()) << r.error().message;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(desktop.record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(desktop.record)) << "the stub browser never started";
  EXPECT_EQ(readFile(desktop.record), "1\n" + page + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(PageOpenerGio, RefusesARelativePath) {
  auto r = GioOpener::instance().open("menu-0123abcd.html");
  EXPECT_FALSE(r.has_value());
}

}  // namespace
}  // namespace bm::htmlfile
