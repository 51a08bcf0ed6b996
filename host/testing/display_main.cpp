// main() for test programs that need a display and the GTK main loop: link
// bm_display_main instead of gtest_main. It starts an X server of its own
// (Xvfb on a display number it picks itself), so no test ever draws on, or
// depends on, the desktop it was started from. GTK runs on the main thread,
// as in the program; the tests run on another thread and reach GTK only by
// posting work to the main loop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

// GTK, fontconfig and WebKit keep allocations for the life of the process
// that the leak check would report at exit; ours are still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libfontconfig\n"
         "leak:libglib-2\nleak:libgobject-2\nleak:libgio-2\nleak:libcairo\nleak:libpango\nleak:libharfbuzz\n";
}

namespace {

class FailEveryTest : public ::testing::EmptyTestEventListener {
 public:
  explicit FailEveryTest(std::string reason) : reason_(std::move(reason)) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    GTEST_FAIL() << "the test's display could not be made: " << reason_;
  }

 private:
  std::string reason_;
};

bool runQuietly(const char* const argv[]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// WebKit sandboxes its processes with bubblewrap. Some containers can't
// make its namespaces; only there the web process runs unsandboxed.
void allowUnsandboxedWhereNeeded() {
  const char* which[] = {"sh", "-c", "command -v bwrap", nullptr};
  if (!runQuietly(which)) return;
  const char* probe[] = {"bwrap", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net",
                         "--ro-bind", "/", "/", "true", nullptr};
  if (runQuietly(probe)) return;
  std::fprintf(stderr, "display main: bubblewrap can't run here; WebKit runs unsandboxed\n");
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

struct Xvfb {
  pid_t pid = -1;
  std::string display;
};

// Starts Xvfb and waits for the display number it writes when ready.
Xvfb startXvfb(std::string& why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return {};
  }
  Xvfb x;
  x.pid = fork();
  if (x.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  while (x.pid > 0 && (number.empty() || number.back() != '\n')) {
    pollfd p{fds[0], POLLIN, 0};
    char buf[16];
    ssize_t n = poll(&p, 1, 20'000) == 1 ? read(fds[0], buf, sizeof buf) : 0;
    if (n <= 0) {
      why = "Xvfb did not start";
      kill(x.pid, SIGKILL);
      waitpid(x.pid, nullptr, 0);
      x.pid = -1;
      break;
    }
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (x.pid > 0) x.display = ":" + number.substr(0, number.size() - 1);
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest discovery) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  std::string why;
  Xvfb x = startXvfb(why);
  if (x.pid > 0) {
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    allowUnsandboxedWhereNeeded();
    if (!gtk_init_check(nullptr, nullptr)) why = "GTK can't open " + x.display;
  }
  if (!why.empty()) {
    std::fprintf(stderr, "FATAL: %s\n", why.c_str());
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailEveryTest(why));
    int rc = RUN_ALL_TESTS();
    if (x.pid > 0) kill(x.pid, SIGTERM);
    return rc;
  }

  int rc = 1;
  std::thread tests([&rc] {
    rc = RUN_ALL_TESTS();
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
  gtk_main();
  tests.join();
  // Work the tests left on the loop (objects handed back to be freed there).
  for (int i = 0; i < 100 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
  kill(x.pid, SIGTERM);
  waitpid(x.pid, nullptr, 0);
  return rc;
}
