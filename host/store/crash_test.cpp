// Kills a real `bmctl store write` at random moments and checks that the
// document always reads back whole: the new version or the previous one.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <random>
#include <thread>

#include "seal/seal.h"
#include "store/store.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace bm::store {
namespace {

using namespace std::chrono;

struct ProcessRun {
  int status = 0;
  std::string out;
};

// Starts bmctl with stdin from a file; kills it after `killAfter` if given.
ProcessRun runBmctl(const std::vector<std::string>& args, const std::string& stdinPath,
             std::optional<microseconds> killAfter = std::nullopt) {
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return {-1, {}};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(BMCTL_PATH));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, BMCTL_PATH, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(outPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    return {-1, {}};
  }
  std::thread killer;
  if (killAfter) {
    killer = std::thread([pid, d = *killAfter] {
      std::this_thread::sleep_for(d);
      kill(pid, SIGKILL);
    });
  }
  ProcessRun r;
  char buf[65536];
  for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  close(outPipe[0]);
  waitpid(pid, &r.status, 0);
  if (killer.joinable()) killer.join();
  return r;
}

constexpr size_t kPad = 2 << 20;
// The documents are sealed, as the program writes them.
constexpr bool kSealed = true;

std::string document(int round) {
  return "{\"round\":" + std::to_string(round) + ",\"pad\":\"" + std::string(kPad, 'a' + round % 26) + "\"}";
}

TEST(CrashSafety, AKilledWriteAlwaysLeavesAWholeVersion) {
  bm::testing::TempDir tmp;
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  std::string dir = tmp / "workspaces";
  std::string docPath = tmp / "doc.json";
  auto args = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = {"store"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"--dir", dir});
    if (!kSealed) a.push_back("--plain");
    return a;
  };

  bm::testing::writeFile(docPath, document(0));
  auto start = steady_clock::now();
  ProcessRun first = runBmctl(args({"write", "w"}), docPath);
  ASSERT_EQ(first.status, 0) << first.out;
  auto full = duration_cast<microseconds>(steady_clock::now() - start);

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int64_t> when(0, full.count() * 12 / 10);
  int lastWhole = 0;
  int killedMidway = 0;
  for (int round = 1; round <= 100; ++round) {
    bm::testing::writeFile(docPath, document(round));
    ProcessRun w = runBmctl(args({"write", "w"}), docPath, microseconds(when(rng)));
    if (WIFSIGNALED(w.status)) ++killedMidway;

    // Read as the next start of the program would.
    Options o;
    o.dir = dir;
    if (kSealed) o.sealer = std::make_shared<seal::Bound>(std::string(seal::kWorkspacePurpose));
    auto r = Store(o).Read("w");
    ASSERT_TRUE(r && r->found) << "round " << round << ": " << (r ? "not found" : r.error().text());
    int got = r->data == document(round) ? round : r->data == document(lastWhole) ? lastWhole : -1;
    ASSERT_NE(got, -1) << "round " << round << " read back neither the new nor the previous version";
    lastWhole = got;
  }
  // The kill moments must actually land inside writes for this to mean much.
  EXPECT_GT(killedMidway, 20);
}

}  // namespace
}  // namespace bm::store
