// A second process for the single-instance tests.
//   probe <runtime folder> claim   acquire; as the first instance print
//                                  "primary", then "activated" per later
//                                  launch, until standard input closes;
//                                  otherwise print "running acknowledged" or
//                                  "running unacknowledged" and exit 3
//   probe <runtime folder> lock    only hold the lock file, as an instance
//                                  whose socket is gone would; print "locked"
// Errors print "error <code>" and exit 1.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace {

void say(std::string_view line) {
  std::string out = std::string(line) + "\n";
  // One write per line: the listener thread prints too.
  if (::write(STDOUT_FILENO, out.data(), out.size()) < 0) _exit(2);
}

void waitForStdinToClose() {
  char buf[64];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bm::platform;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <runtime folder> claim|lock\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string_view mode = argv[2];

  if (mode == "lock") {
    int fd = ::open((dir + "/" + std::string(kDesktopInstanceId) + ".lock").c_str(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      say("error lock");
      return 1;
    }
    say("locked");
    waitForStdinToClose();
    return 0;
  }
  if (mode != "claim") return 2;

  SingleInstanceOptions options;
  options.runtimeDir = dir;
  options.onSecondLaunch = [] { say("activated"); };
  // A loaded test machine may be slow to answer; the tests wait for events,
  // not for time.
  options.answerWait = std::chrono::seconds(30);
  auto claim = SingleInstance::acquire(kDesktopInstanceId, std::move(options));
  if (!claim) {
    say("error " + claim.error().code);
    std::fprintf(stderr, "%s\n", claim.error().chain().c_str());
    return 1;
  }
  if (auto* running = std::get_if<AlreadyRunning>(&*claim)) {
    say(running->acknowledged ? "running acknowledged" : "running unacknowledged");
    return 3;
  }
  say("primary");
  waitForStdinToClose();
  std::get<SingleInstance>(*claim).release();
  return 0;
}
