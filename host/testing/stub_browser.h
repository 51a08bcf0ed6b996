#pragma once
// A desktop of the test's own whose default browser (for web pages and
// http/https addresses) is a script recording the argv it was started with,
// so a test sees exactly what a launch handed over. GIO reads these settings
// once per process, so there is one per process and it lives until exit.

#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace bm::testing {

class StubBrowser {
 public:
  static StubBrowser& get();

  // Forgets the previous launch.
  void reset();
  // The recorded argv ("<count>\n<arg>\n…") once the stub has run, or
  // nullopt if it didn't within 30 s.
  std::optional<std::string> waitForLaunch() const;

 private:
  StubBrowser();
  TempDir home_;
  std::string record_;
};

}  // namespace bm::testing
