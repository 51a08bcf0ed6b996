// The desktop program: resolves the data folder, builds the engines, makes
// sure only one copy runs, and shows the interface in its window.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "app/app.h"
#include "app/appdir.h"
#include "app/compositing.h"
#include "app/gl_probe.h"
#include "app/gpu_args.h"
#include "base/allocator.h"
#include "base/fs.h"
#include "platform/single_instance.h"
#include "platform/url_opener.h"
#include "shell/assets.h"
#include "shell/shell.h"

namespace {

int fatal(const std::string& what) {
  std::fprintf(stderr, "brindlemoor: %s\n", what.c_str());
  return 1;
}

// An exclusive lock on a file in the data folder, held until exit; -1 when
// another process holds it or it can't be taken.
int lockDataFolder(const std::string& dataDir) {
  std::string path = bm::joinPath(dataDir, "instance.lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool hasArg(int argc, char** argv, const char* arg) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], arg) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bm;
  tuneAllocatorForLargeDocuments();
  const auto& dataDir = appdir::Resolve();
  if (!dataDir) return fatal(dataDir.error().text());
  gpu::setBrowserArgs(argc, argv);
  if (!shell::hasAssetRoot()) return fatal("the interface files are missing from this build");

  std::string profile = joinPath(*dataDir, appdir::kProfileFolder);
  if (auto r = appdir::ensurePrivateDir(profile); !r) return fatal("can't create " + profile + ": " + r.error().text());

  app::App application(*dataDir);

  // Two copies on one data folder would race on every file, so a launch
  // that can't prove it is alone does not open a window.
  platform::SingleInstanceOptions single;
  single.runtimeDir = platform::defaultRuntimeDir();
  single.onSecondLaunch = [&application] { application.secondLaunch(); };
  auto claim = platform::SingleInstance::acquire(platform::kDesktopInstanceId, std::move(single));
  if (!claim) return fatal(claim.error().text());
  if (std::holds_alternative<platform::AlreadyRunning>(*claim)) return 0;
  // The per-user lock lives in the runtime folder, which depends on the
  // environment; this one is in the data folder itself, so two copies can
  // never share it whatever they were started with.
  int dataLock = lockDataFolder(*dataDir);
  if (dataLock < 0) return fatal("another copy of Brindlemoor is using " + *dataDir);

  shell::Config cfg;
  cfg.profileDir = profile;
  cfg.hardwareAcceleration = gpu::chooseCompositing(argc, argv, [] { return gpu::probeGl(gpu::systemGlSources()); });
  // For the desktop tests' WebDriver session only.
  cfg.automation = hasArg(argc, argv, "--automation");
  cfg.methods = application.methods().names();
  cfg.dispatch = [&application](const std::string& m, const Json& a) { return application.dispatch(m, a); };
  cfg.startCall = [&application](std::function<void()> work) { return application.startCall(std::move(work)); };
  cfg.openExternal = [](const std::string& url) { (void)platform::openExternal(url); };
  cfg.onStartup = [&application] { application.startup(); };
  cfg.onDomReady = [&application] { application.domReady(); };
  cfg.onBeforeClose = [&application] { return application.beforeClose(); };
  cfg.onShutdown = [&application] { application.shutdown(); };

  shell::Shell window(std::move(cfg));
  application.attach(&window);
  int status = window.run();
  std::get<platform::SingleInstance>(*claim).release();
  ::close(dataLock);
  return status;
}
