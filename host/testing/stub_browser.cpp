/*
 * Sets up a per-process fake desktop in a temporary home. A shell script is registered as the
 * default handler for HTML and http/https, and the XDG and GIO environment variables point there.
 * waitForLaunch then polls for the file the script writes.
 */
#include "testing/stub_browser.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace bm::testing {

namespace fs = std::filesystem;

StubBrowser& StubBrowser::get() {
  static StubBrowser b;
  return b;
}

StubBrowser::StubBrowser() : record_(home_ / "argv") {
  const std::string stub = home_ / "stub-browser";
  // The script writes the argument count and then each argument, one per line, to a .tmp file and
  // renames it, so the record only ever appears complete.
  writeFile(stub, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record_ + ".tmp' && mv '" + record_ + ".tmp' '" +
                      record_ + "'\n");
  fs::permissions(stub, fs::perms::owner_all);
  fs::create_directories(home_ / "data/applications");
  writeFile(home_ / "data/applications/bm-stub-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Stub Browser\nExec=" + stub +
                " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  fs::create_directories(home_ / "config");
  writeFile(home_ / "config/mimeapps.list",
            "[Default Applications]\ntext/html=bm-stub-browser.desktop\n"
            "x-scheme-handler/https=bm-stub-browser.desktop\nx-scheme-handler/http=bm-stub-browser.desktop\n");
  setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  // The system folder stays for its MIME database (what a .html file is);
  // our default above wins over any browser installed there.
  setenv("XDG_DATA_DIRS", "/usr/share", 1);
  setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
  // The config dirs point at a folder that is never created, so no system mimeapps.list overrides
  // this default.
  setenv("XDG_CONFIG_DIRS", (home_ / "none").c_str(), 1);
  setenv("GIO_USE_VFS", "local", 1);
}

// Removing the record makes the next waitForLaunch wait for a new launch.
void StubBrowser::reset() { fs::remove(record_); }

std::optional<std::string> StubBrowser::waitForLaunch() const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(record_)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return readFile(record_);
}

}  // namespace bm::testing
