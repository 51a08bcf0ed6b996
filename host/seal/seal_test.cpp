/*
 * Tests sealing at three levels: the library against sealers on temporary key folders, the bmctl
 * command run as a child process, and a second Unix user created for the test. Child starts a
 * process with files for stdin, stdout and stderr and collects them on wait(); both bmctl helpers
 * build on it. Tests needing a machine id, root, useradd or runuser skip themselves when these are
 * missing.
 */
#include "seal/seal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "platform/user_sealer.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace bm::seal {
namespace {

namespace fs = std::filesystem;
using platform::UserSealer;
using platform::UserSealerConfig;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Mirrors how Open formats the outer locked message: the reason "not a sealed blob" gives
// kLockedText followed by " (not a sealed blob)".
std::string lockedMessage(std::string_view reason) {
  return std::string(kLockedText) + " (" + std::string(reason) + ")";
}

// Defaults to "machine-a" and the test's own effective uid, so sealers on one folder differ only
// where a case passes another machine or uid.
std::shared_ptr<const UserSealer> sealerAt(const std::string& dir, std::string machine = "machine-a",
                                           uid_t uid = geteuid()) {
  UserSealerConfig c;
  c.keyDir = dir;
  c.machineId = std::move(machine);
  c.uid = uid;
  return std::make_shared<const UserSealer>(std::move(c));
}

// ---- bmctl as a child process ----

struct Outcome {
  // Stays -1 unless the child ran and exited normally, so a failed spawn and a death by signal
  // both read as -1.
  int exit = -1;
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts argv[0] with stdin from `input` and the given environment.
  Child(const TempDir& scratch, const std::vector<std::string>& argv, const std::vector<std::string>& env,
        std::string_view input) {
    // Shared by every Child in the process, so each one gets its own .in/.out/.err files even when
    // a test starts several.
    static std::atomic<int> counter{0};
    std::string base = scratch / ("child-" + std::to_string(counter++));
    in_ = base + ".in";
    out_ = base + ".out";
    err_ = base + ".err";
    writeFile(in_, input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These opens run in the child before the program starts: fd 0 reads the input file, and fds 1
    // and 2 are created or truncated with mode 0600.
    posix_spawn_file_actions_addopen(&fa, 0, in_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a full path; on failure pid_ is -1 and
    // wait() reports exit -1.
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }

  Outcome wait() {
    Outcome o;
    int status = 0;
    // Only a normal exit sets the code; the files are read after waitpid, so the child has
    // finished writing them.
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) o.exit = WEXITSTATUS(status);
    pid_ = -1;
    o.out = readFile(out_);
    o.err = readFile(err_);
    return o;
  }

  // A Child that was never waited on is reaped here when a test returns early.
  ~Child() {
    if (pid_ > 0) wait();
  }

 private:
  pid_t pid_ = -1;
  std::string in_, out_, err_;
};

// A bare environment for a child, keeping the sanitizer settings.
std::vector<std::string> childEnv(const std::string& home, const std::string& dataHome) {
  // Only PATH, HOME and, when given, XDG_DATA_HOME are passed, so the child's key folder follows
  // what the test chooses rather than the runner's environment.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home};
  if (!dataHome.empty()) env.push_back("XDG_DATA_HOME=" + dataHome);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

Outcome bmctl(const TempDir& scratch, const std::string& dataHome, const char* verb, std::string_view purpose,
              std::string_view input) {
  return Child(scratch, {BMCTL_PATH, verb, "--purpose", std::string(purpose)}, childEnv(dataHome, dataHome), input)
      .wait();
}

// The command binds to the machine's real id; without one it can't seal.
bool hasMachineId() {
  UserSealerConfig c;
  c.keyDir = "/nonexistent";
  // keyPath() comes back empty when no machine id is found.
  return !UserSealer(c).keyPath().empty();
}

// ---- the operations ----

class SealTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // A fresh folder per test; tmp/seal only appears once something is sealed, which
  // ChecksComeFirstInOrder relies on.
  std::shared_ptr<const UserSealer> sealer = sealerAt(tmp / "seal");
  Bound workspace{std::string(kWorkspacePurpose), sealer};
  Bound authenticator{std::string(kAuthenticatorPurpose), sealer};
};

TEST_F(SealTest, PurposesNeverChange) {
  // A blob opens only under the purpose it was sealed with; changing either
  // text would lock every workspace and every stored authenticator.
  EXPECT_EQ(kWorkspacePurpose, "brindlemoor-workspace-v1");
  EXPECT_EQ(kAuthenticatorPurpose, "brindlemoor-totp-v1");
}

TEST_F(SealTest, RoundTripsUnderEachPurposeAndNotAcrossThem) {
  // 15 bytes with an embedded NUL and a 0xff byte, built with an explicit length so the NUL is
  // kept.
  std::string data("{\"a\":1}\0binary\xff", 15);
  auto w = workspace.Seal(data);
  auto a = authenticator.Seal(data);
  ASSERT_TRUE(w && a);
  EXPECT_EQ(workspace.Open(*w).value_or(""), data);
  EXPECT_EQ(authenticator.Open(*a).value_or(""), data);

  for (auto [blob, opener] : {std::pair{*w, &authenticator}, std::pair{*a, &workspace}}) {
    auto r = opener->Open(blob);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(code::locked));
  }
}

TEST_F(SealTest, ChecksComeFirstInOrder) {
  // Every environment variable is missing, so no key place can be found; running each invalid case
  // against both sealers shows the argument checks win anyway.
  auto nowhere = std::make_shared<const UserSealer>(
      UserSealer::fromEnvironment([](const char*) { return std::optional<std::string>(); }));
  struct Case {
    std::string_view data, purpose, message;
  };
  const Case cases[] = {
      {"", "", kNoPurposeText},
      {"data", "", kNoPurposeText},
      {"", "p", kEmptyInputText},
  };
  for (const auto& s : {sealer, nowhere}) {
    for (const auto& c : cases) {
      for (bool open : {false, true}) {
        SCOPED_TRACE(std::string(open ? "open " : "seal ") + std::string(c.message));
        auto r = open ? Open(c.data, c.purpose, *s) : Seal(c.data, c.purpose, *s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, code::invalid);
        EXPECT_EQ(r.error().message, c.message);
      }
    }
  }
  // Invalid input returns before the platform sealer is reached, so no key folder may appear.
  EXPECT_FALSE(fs::exists(tmp / "seal"));
}

TEST_F(SealTest, WithoutAPlaceForTheKeyEverythingIsUnavailable) {
  // With no environment variables there is no place for a key; both calls must give
  // code::unavailable with exactly kUnavailableText.
  Bound b{"p", std::make_shared<const UserSealer>(UserSealer::fromEnvironment(
                   [](const char*) { return std::optional<std::string>(); }))};
  for (auto r : {b.Seal("data"), b.Open("data")}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(code::unavailable));
    EXPECT_EQ(r.error().message, kUnavailableText);
  }
}

TEST_F(SealTest, EveryOpenFailureIsLockedWithTheSystemReason) {
  std::string blob = *workspace.Seal("secret");
  std::string flipped = blob;
  // Flips the lowest bit of the middle byte, e.g. 0x41 becomes 0x40.
  flipped[flipped.size() / 2] ^= 1;
  struct Case {
    const char* name;
    Bound opener;
    std::string input;
  };
  // Each case fails in the platform sealer for a different reason (not a blob, damage, truncation,
  // another machine id, another uid, an empty key folder), yet all must come out the same way.
  const Case cases[] = {
      {"never sealed", workspace, "{\"workspace\":true}"},
      {"a flipped bit", workspace, flipped},
      {"truncated", workspace, blob.substr(0, blob.size() - 1)},
      {"another machine", Bound(std::string(kWorkspacePurpose), sealerAt(tmp / "seal", "machine-b")), blob},
      {"another user", Bound(std::string(kWorkspacePurpose), sealerAt(tmp / "seal", "machine-a", 4242)), blob},
      {"no key at all", Bound(std::string(kWorkspacePurpose), sealerAt(tmp / "nothing")), blob},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.opener.Open(c.input);
    ASSERT_FALSE(r);
    const Error& e = r.error();
    EXPECT_TRUE(e.is(code::locked));
    // Checks the whole chain: an outer locked error, its cause locked with the bare kLockedText,
    // and that cause's cause the system error whose message is bracketed in the outer one.
    ASSERT_TRUE(e.cause);
    EXPECT_TRUE(e.cause->is(code::locked));
    EXPECT_EQ(e.cause->message, kLockedText);
    ASSERT_TRUE(e.cause->cause);
    EXPECT_EQ(e.message, lockedMessage(e.cause->cause->message));
  }
}

TEST_F(SealTest, ASealFailureCarriesTheSystemReason) {
  ASSERT_TRUE(workspace.Seal("x"));
  std::string key = tmp / "seal/master.key";
  // Loosening the key file's mode after a first seal makes the next seal fail with the platform's
  // reason after the fixed prefix.
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  auto r = workspace.Seal("y");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(code::io));
  EXPECT_EQ(r.error().message,
            "can't encrypt for this user: " + key + " can be read by other users (mode 0644, it must be 0600)");
}

// ---- the command and the current user ----

TEST(SealCommand, SealsAndOpensThroughStdio) {
  if (!hasMachineId()) GTEST_SKIP() << "this computer has no machine id";
  TempDir tmp;
  std::string data("plain\0bytes\n", 12);
  Outcome sealed = bmctl(tmp, tmp.path(), "seal", kWorkspacePurpose, data);
  ASSERT_EQ(sealed.exit, 0) << sealed.out << sealed.err;
  // A sealed blob is exactly UserSealer::kOverhead bytes longer than its input, here 12 +
  // kOverhead.
  EXPECT_EQ(sealed.out.size(), data.size() + UserSealer::kOverhead);
  EXPECT_TRUE(fs::exists(tmp / "brindlemoor/seal/master.key"));

  Outcome opened = bmctl(tmp, tmp.path(), "open", kWorkspacePurpose, sealed.out);
  ASSERT_EQ(opened.exit, 0) << opened.out << opened.err;
  EXPECT_EQ(opened.out, data);

  struct Case {
    const char* verb;
    std::string_view purpose, input;
    int exit;
    std::string out;
  };
  // Errors go to stdout as one JSON line {"error":"<code>: <message>"} with exit 1.
  const Case cases[] = {
      {"open", kAuthenticatorPurpose, sealed.out, 1,
       "{\"error\":\"locked: " + lockedMessage(
           "the key, the purpose or the computer doesn't match, or the data was changed") + "\"}\n"},
      {"open", kWorkspacePurpose, "{\"a\":1}", 1,
       "{\"error\":\"locked: " + lockedMessage("not a sealed blob") + "\"}\n"},
      {"seal", "", "x", 1, "{\"error\":\"invalid: a seal purpose is required\"}\n"},
      {"seal", kWorkspacePurpose, "", 1, "{\"error\":\"invalid: nothing to seal or open\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    Outcome o = bmctl(tmp, tmp.path(), c.verb, c.purpose, c.input);
    EXPECT_EQ(o.exit, c.exit) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  Outcome noPurpose = Child(tmp, {BMCTL_PATH, "seal"}, childEnv(tmp.path(), tmp.path()), "x").wait();
  // With no --purpose option at all the command exits 2 and prints nothing, unlike the empty
  // purpose above, which exits 1 with a JSON error.
  EXPECT_EQ(noPurpose.exit, 2);
  EXPECT_EQ(noPurpose.out, "");
}

// Two processes and sixteen threads all seal into an empty home at once;
// whoever creates the key first, everybody must end up using that one.
TEST(SealFirstUse, ThreadsAndProcessesEndWithOneKey) {
  if (!hasMachineId()) GTEST_SKIP() << "this computer has no machine id";
  // Fifty rounds, each with a fresh empty home; only the first three also start two bmctl
  // processes.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    TempDir tmp;
    UserSealerConfig cfg;
    cfg.keyDir = tmp / "brindlemoor/seal";
    // The same key folder the children derive from XDG_DATA_HOME, so a key made by either side is
    // seen by the other.
    UserSealer sealer(cfg);  // the machine's real id, as bmctl uses

    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < (round < 3 ? 2 : 0); ++i) {
      children.push_back(std::make_unique<Child>(
          tmp, std::vector<std::string>{BMCTL_PATH, "seal", "--purpose", std::string(kWorkspacePurpose)},
          childEnv(tmp.path(), tmp.path()), "process " + std::to_string(i)));
    }
    std::vector<std::string> blobs(16);
    // Holds each thread until all 16 have arrived, so the seals start together and race to create
    // the key.
    std::latch start(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        blobs[i] = sealer.Seal("thread " + std::to_string(i), kWorkspacePurpose).value_or("");
      });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < children.size(); ++i) {
      Outcome o = children[i]->wait();
      ASSERT_EQ(o.exit, 0) << o.out << o.err;
      auto r = sealer.Open(o.out, kWorkspacePurpose);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, "process " + std::to_string(i));
    }
    for (int i = 0; i < 16; ++i) {
      auto r = sealer.Open(blobs[i], kWorkspacePurpose);
      ASSERT_TRUE(r) << i << ": " << r.error().message;
      EXPECT_EQ(*r, "thread " + std::to_string(i));
    }
    std::vector<std::string> left;
    // Exactly master.key must remain in the key folder; any other file left behind fails the
    // round.
    for (const auto& e : fs::directory_iterator(tmp / "brindlemoor/seal")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"master.key"});
  }
}

// ---- another Unix user ----

int runTool(const TempDir& scratch, std::vector<std::string> argv) {
  return Child(scratch, argv, childEnv("/", ""), "").wait().exit;
}

// A throw-away login-less user with a private home, removed afterwards.
class OtherUser {
 public:
  explicit OtherUser(const TempDir& scratch) : scratch_(scratch) {
    // The name carries the test's process id, so concurrent runs create different users.
    name_ = "bmseal" + std::to_string(getpid());
    std::string tmpl = (fs::temp_directory_path() / "bmseal-home-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    home_ = tmpl;
    // useradd fails while another process holds the passwd lock; retry.
    for (int i = 0; i < 10 && !created_; ++i) {
      // -M creates no home and -N no group of the same name; the home is the folder mkdtemp made.
      created_ =
          runTool(scratch_, {"/usr/sbin/useradd", "-M", "-N", "-d", home_, "-s", "/usr/sbin/nologin", name_}) == 0;
      if (!created_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!created_) return;
    std::string idOut = Child(scratch_, {"/usr/bin/id", "-u", name_}, childEnv("/", ""), "").wait().out;
    uid_t uid = static_cast<uid_t>(std::strtoul(idOut.c_str(), nullptr, 10));
    // A uid that failed to parse reads as 0, which is refused, as is failing to give the home to
    // that uid with mode 0700.
    ok_ = uid != 0 && chown(home_.c_str(), uid, static_cast<gid_t>(-1)) == 0 && chmod(home_.c_str(), 0700) == 0;
  }
  ~OtherUser() {
    if (created_) {
      for (int i = 0; i < 10 && runTool(scratch_, {"/usr/sbin/userdel", name_}) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    if (!home_.empty()) {
      std::error_code ec;
      fs::remove_all(home_, ec);
    }
  }
  bool ok() const { return ok_; }
  const std::string& home() const { return home_; }

  Outcome bmctl(const char* verb, std::string_view input) const {
    // runuser switches user and env -i clears the environment, so bmctl sees only the childEnv
    // variables, with XDG_DATA_HOME under the user's home.
    std::vector<std::string> argv = {"/usr/sbin/runuser", "-u", name_, "--", "/usr/bin/env", "-i"};
    for (const auto& e : childEnv(home_, home_ + "/.local/share")) argv.push_back(e);
    for (const char* a : {BMCTL_PATH, verb, "--purpose"}) argv.push_back(a);
    argv.push_back(std::string(kWorkspacePurpose));
    return Child(scratch_, argv, childEnv("/", ""), input).wait();
  }

 private:
  // A reference, so an OtherUser must not outlive the TempDir it was given.
  const TempDir& scratch_;
  std::string name_, home_;
  bool created_ = false;
  bool ok_ = false;
};

TEST(SealAcrossUsers, AnotherUsersBlobIsLockedBothWays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a second user";
  if (access("/usr/sbin/useradd", X_OK) != 0 || access("/usr/sbin/runuser", X_OK) != 0) {
    GTEST_SKIP() << "useradd or runuser is missing";
  }
  if (!hasMachineId()) GTEST_SKIP() << "this computer has no machine id";
  TempDir tmp;
  OtherUser other(tmp);
  if (!other.ok()) GTEST_SKIP() << "can't create a second user here";
  const std::string theirData = other.home() + "/.local/share";

  // The other user can seal and open for themself, so what follows fails
  // because of who opens, not because their setup is broken.
  Outcome theirs = other.bmctl("seal", "their data");
  ASSERT_EQ(theirs.exit, 0) << theirs.out << theirs.err;
  Outcome back = other.bmctl("open", theirs.out);
  ASSERT_EQ(back.exit, 0) << back.out << back.err;
  EXPECT_EQ(back.out, "their data");

  Outcome mine = bmctl(tmp, tmp.path(), "seal", kWorkspacePurpose, "my data");
  ASSERT_EQ(mine.exit, 0) << mine.out << mine.err;

  struct Case {
    const char* name;
    std::function<Outcome()> open;
  };
  const Case cases[] = {
      {"they open mine", [&] { return other.bmctl("open", mine.out); }},
      {"I open theirs with my key", [&] { return bmctl(tmp, tmp.path(), "open", kWorkspacePurpose, theirs.out); }},
      // Even pointed at their key folder, which root can read.
      {"I open theirs with their key", [&] { return bmctl(tmp, theirData, "open", kWorkspacePurpose, theirs.out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = c.open();
    EXPECT_EQ(o.exit, 1) << o.err;
    // Each cross-user open must fail as locked with the standard text; only the bracketed system
    // reason may differ.
    EXPECT_TRUE(o.out.starts_with("{\"error\":\"locked: " + std::string(kLockedText) + " (")) << o.out;
  }
}

}  // namespace
}  // namespace bm::seal
