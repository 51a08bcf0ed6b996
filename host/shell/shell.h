#pragma once
// The desktop window on Linux: a frameless GTK window holding one WebKit
// view that shows the interface from the program's own app:// origin. The
// shell owns the bridge transport (calls in, results and events out), window
// operations, dragging and resizing the frameless window, and keeps the view
// from ever showing anything that is not our own page.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace bm::shell {

inline constexpr const char* kOrigin = "app://brindlemoor";

struct Screen {
  bool current = false;
  bool primary = false;
  int width = 0;
  int height = 0;
};

struct DispatchResult {
  bool ok = true;
  std::optional<std::string> valueJson;  // resolved value as JSON text, none for "no value"
  std::string error;                     // rejection text
};

struct Config {
  std::string title = "Brindlemoor";
  int width = 1440;
  int height = 900;
  int minWidth = 960;
  int minHeight = 640;
  std::string profileDir;  // the view's persistent profile (local storage, IndexedDB, caches)
  bool hardwareAcceleration = true;
  bool automation = false;  // lets a WebDriver session drive the window; test switch only
  std::vector<std::string> methods;
  // Runs one bound call; called on the call's own thread.
  std::function<DispatchResult(const std::string& method, const Json& args)> dispatch;
  // Starts a call's work on a thread of its own, owned by the caller; false
  // when no call may start (the program is closing).
  std::function<bool(std::function<void()> work)> startCall;
  std::function<void(const std::string& url)> openExternal;
  // Life cycle, all on the main thread.
  std::function<void()> onStartup;
  std::function<void()> onDomReady;
  std::function<bool()> onBeforeClose;  // true: keep the window open
  std::function<void()> onShutdown;
};

class Shell {
 public:
  explicit Shell(Config config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Builds the window and runs until it closes. Returns the exit status.
  int run();

  // Safe from any thread.
  void emit(const std::string& name, const std::string& valuesJson);
  void quit();        // a close request: the before-close callback decides
  void showWindow();  // show, un-minimise and raise

  // Main thread only (the life-cycle callbacks run there).
  std::vector<Screen> screens() const;
  void setSize(int w, int h);
  void setPosition(int x, int y);
  void centre();
  void maximise();
  bool isMaximised() const;
  bool isMinimised() const;
  std::pair<int, int> position() const;
  std::pair<int, int> size() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs fn on the GTK main thread, in order with every other call made this way.
void onMainThread(std::function<void()> fn);

}  // namespace bm::shell
