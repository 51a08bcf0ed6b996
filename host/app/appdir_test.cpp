/*
 * Tests how the data folder is resolved and how private folders are made, driving resolveIn
 * through hand-built Env values inside temporary folders so every branch runs without touching the
 * real home. Tables of cases cover the order of XDG_CONFIG_HOME, HOME and the account entry, the
 * choice of LOCALAPPDATA over the configuration folder, and when a folder with the former name is
 * moved into place. Injected rename functions count or refuse moves, and NoUmask makes the
 * requested modes visible as created.
 */
#include "app/appdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "testing/temp_dir.h"

namespace bm::appdir {
namespace {

using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;
namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode rather than its target's; masking with 07777 keeps
// the permission and special bits and drops the file type.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool isRealDir(const std::string& path) {
  return fs::is_directory(fs::symlink_status(path));
}

// Runs with umask 0 so the modes seen are the ones the code asked for.
struct NoUmask {
  // Set in the member initializer, so umask is cleared as the guard is built and restored from old
  // when it leaves scope.
  mode_t old = umask(0);
  ~NoUmask() { umask(old); }
};

TEST(ConfigDirFrom, XdgOnlyWhenAbsoluteThenHomeThenAccount) {
  using O = std::optional<std::string>;
  struct Case {
    O xdg, home, account;
    std::string want;
  };
  // The rows show that a relative or empty XDG path is skipped in favour of HOME, that an empty or
  // relative HOME falls to the account home, and that with nothing known the answer is empty.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/home/p", "/x/cfg"},
      {"rel/cfg", "/home/u", std::nullopt, "/home/u/.config"},
      {"", "/home/u", std::nullopt, "/home/u/.config"},
      {std::nullopt, "/home/u", std::nullopt, "/home/u/.config"},
      {std::nullopt, "", "/home/p", "/home/p/.config"},
      {std::nullopt, "relative", "/home/p", "/home/p/.config"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(configDirFrom(c.xdg, c.home, c.account), c.want)
        << c.xdg.value_or("<unset>") << " " << c.home.value_or("<unset>");
}

TEST(ResolveIn, BaseIsLocalAppDataWhenSetAndNonEmpty) {
  struct Case {
    std::optional<std::string> local;  // "@" stands for the temp folder's "local"
    std::string wantUnder;
  };
  const Case cases[] = {
      {std::nullopt, "config"},
      {"", "config"},
      {"@", "local"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    Env env;
    env.configDir = tmp / "config";
    // The row with an empty LOCALAPPDATA checks that an empty value counts as unset, so the base
    // stays configDir.
    if (c.local) env.localAppData = *c.local == "@" ? tmp / "local" : *c.local;
    auto r = resolveIn(env);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, tmp / c.wantUnder + "/Brindlemoor");
    EXPECT_TRUE(isRealDir(*r));
  }
}

// What lies at a path: "-" for nothing, "link", "file", or "dir:" followed by
// the folder's marker file contents.
std::string describe(const std::string& path) {
  auto st = fs::symlink_status(path);
  if (!fs::exists(st)) return "-";
  if (fs::is_symlink(st)) return "link";
  if (!fs::is_directory(st)) return "file";
  return "dir:" + readFile(path + "/marker");
}

enum class Old { none, dir, file, linkToDir };
enum class Cur { none, dir, danglingLink };

TEST(ResolveIn, FormerFolderMovesOnlyWhenItIsARealFolderAndTheTargetIsAbsent) {
  struct Case {
    const char* name;
    Old old;
    Cur cur;
    std::string oldAfter, curAfter;
  };
  // Only the first row moves anything: a real former folder together with a definite absence at
  // the target. A dangling link at the target still exists to lstat, so it blocks the move; a file
  // or link at the former name is left as it is and a fresh target folder is made.
  const Case cases[] = {
      {"only former folder", Old::dir, Cur::none, "-", "dir:old"},
      {"both folders", Old::dir, Cur::dir, "dir:old", "dir:current"},
      {"target is a dangling link", Old::dir, Cur::danglingLink, "dir:old", "link"},
      {"former name is a file", Old::file, Cur::none, "file", "dir:"},
      {"former name is a link to a folder", Old::linkToDir, Cur::none, "link", "dir:"},
      {"nothing there", Old::none, Cur::none, "-", "dir:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string base = tmp / "base", old = base + "/Tolvenish", cur = base + "/Brindlemoor";
    fs::create_directories(base);
    fs::create_directories(tmp / "elsewhere");
    writeFile(tmp / "elsewhere/marker", "linked");
    switch (c.old) {
      case Old::none: break;
      case Old::dir:
        fs::create_directory(old);
        writeFile(old + "/marker", "old");
        break;
      case Old::file: writeFile(old, "a file"); break;
      case Old::linkToDir: fs::create_directory_symlink(tmp / "elsewhere", old); break;
    }
    switch (c.cur) {
      case Cur::none: break;
      case Cur::dir:
        fs::create_directory(cur);
        writeFile(cur + "/marker", "current");
        break;
      case Cur::danglingLink: fs::create_symlink(tmp / "missing", cur); break;
    }

    Env env;
    env.localAppData = base;
    auto r = resolveIn(env);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, cur);
    EXPECT_EQ(describe(old), c.oldAfter);
    EXPECT_EQ(describe(cur), c.curAfter);
    // The linked folder's marker must survive every case, so nothing is moved or written through
    // the link.
    EXPECT_EQ(readFile(tmp / "elsewhere/marker"), "linked");
  }
}

TEST(ResolveIn, TargetThatCannotBeLookedAtIsNotReplaced) {
  // A base long enough that "Tolvenish" still fits in a path but
  // "Brindlemoor" does not: looking at the target fails with something other
  // than "not there", so the former folder must stay where it is.
  TempDir tmp;
  std::string base = tmp.path();
  // Each pass adds a slash plus n letters, n+1 bytes, so the loop lands on exactly 4084.
  while (base.size() < 4084) {
    size_t n = std::min<size_t>(200, 4084 - base.size() - 1);
    base += '/';
    base.append(n, 'd');
  }
  // 4084 plus "/Tolvenish" is 4094 bytes, which fits Linux's 4096-byte PATH_MAX with its
  // terminator; plus "/Brindlemoor" it is 4096, so the stat of the target fails with an error
  // other than ENOENT.
  ASSERT_EQ(base.size(), 4084u);
  fs::create_directories(base + "/Tolvenish");
  int renames = 0;
  Env env;
  env.configDir = base;
  // Counts calls and returns EXDEV; the expected count of zero shows that the rename is never
  // reached, not merely that it failed.
  env.rename = [&](const std::string&, const std::string&) { return ++renames, EXDEV; };
  auto r = resolveIn(env);
  ASSERT_TRUE(r) << r.error().text();
  // The target is still the answer even though it cannot be created, because resolveIn ignores the
  // result of makeDirs.
  EXPECT_EQ(*r, base + "/Brindlemoor");
  EXPECT_EQ(renames, 0);
  EXPECT_TRUE(isRealDir(base + "/Tolvenish"));
}

TEST(ResolveIn, FailedMoveUsesTheFormerFolderInPlace) {
  TempDir tmp;
  std::string base = tmp / "base";
  fs::create_directories(base + "/Tolvenish");
  writeFile(base + "/Tolvenish/marker", "old");
  std::vector<std::pair<std::string, std::string>> calls;
  Env env;
  env.configDir = base;
  env.rename = [&](const std::string& from, const std::string& to) {
    calls.emplace_back(from, to);
    // EBUSY makes the move fail, so resolveIn returns the former folder instead of the target.
    return EBUSY;
  };
  auto r = resolveIn(env);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, base + "/Tolvenish");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, base + "/Tolvenish");
  EXPECT_EQ(calls[0].second, base + "/Brindlemoor");
  EXPECT_EQ(readFile(base + "/Tolvenish/marker"), "old");
  // Stops there: no empty new folder beside the one in use.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base + "/Brindlemoor")));
}

TEST(ResolveIn, CreatesTheFolderAndMissingParentsPrivate) {
  NoUmask guard;
  TempDir tmp;
  Env env;
  env.configDir = tmp / "home/.config";
  auto r = resolveIn(env);
  ASSERT_TRUE(r) << r.error().text();
  // With umask 0, every level makeDirs creates, the target and both missing parents, shows exactly
  // kPrivateMode.
  EXPECT_EQ(modeOf(*r), 0700u);
  EXPECT_EQ(modeOf(tmp / "home/.config"), 0700u);
  EXPECT_EQ(modeOf(tmp / "home"), 0700u);
}

TEST(ResolveIn, UncreatableFolderIsStillTheAnswer) {
  TempDir tmp;
  writeFile(tmp / "notadir", "x");
  Env env;
  env.configDir = tmp / "notadir";
  auto r = resolveIn(env);
  ASSERT_TRUE(r) << r.error().text();
  // makeDirs fails under a plain file, but its result is discarded and the path is returned for
  // the engines to report later.
  EXPECT_EQ(*r, tmp / "notadir/Brindlemoor");
}

TEST(ResolveIn, NoBaseFolderAtAllIsAnError) {
  Env env;
  // An empty LOCALAPPDATA together with the default empty configDir leaves no base folder at all.
  env.localAppData = "";
  auto r = resolveIn(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "unavailable");
}

TEST(Resolve, ComputedOnceForTheProcess) {
  TempDir tmp;
  // Passes only if nothing earlier in the process called Resolve, since the first call fixes the
  // static result.
  ASSERT_EQ(setenv("LOCALAPPDATA", (tmp / "first").c_str(), 1), 0);
  auto first = Resolve();
  ASSERT_EQ(setenv("LOCALAPPDATA", (tmp / "second").c_str(), 1), 0);
  auto second = Resolve();
  unsetenv("LOCALAPPDATA");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, tmp / "first/Brindlemoor");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // The second LOCALAPPDATA is never read, so its folder is never created.
  EXPECT_FALSE(fs::exists(tmp / "second"));
}

TEST(EnsurePrivateDir, CreatesPrivateAndTightensOurOwnOpenFolder) {
  NoUmask guard;
  TempDir tmp;
  std::string fresh = tmp / "data/WebView2";
  ASSERT_TRUE(ensurePrivateDir(fresh));
  EXPECT_EQ(modeOf(fresh), 0700u);

  std::string open = tmp / "open";
  fs::create_directory(open);
  // 0755 gives group and other access, which ensurePrivateDir masks down to 0700 because the test
  // user owns the folder.
  chmod(open.c_str(), 0755);
  ASSERT_TRUE(ensurePrivateDir(open));
  EXPECT_EQ(modeOf(open), 0700u);
}

TEST(EnsurePrivateDir, LeavesALinkedFolderAlone) {
  NoUmask guard;
  TempDir tmp;
  std::string real = tmp / "real", link = tmp / "link";
  fs::create_directory(real);
  chmod(real.c_str(), 0755);
  fs::create_directory_symlink(real, link);
  // Opening the link with O_NOFOLLOW fails with ELOOP, which ensurePrivateDir treats as success
  // without touching the target.
  ASSERT_TRUE(ensurePrivateDir(link));
  EXPECT_EQ(modeOf(real), 0755u);
}

TEST(EnsurePrivateDir, AFileInTheWayIsAnError) {
  TempDir tmp;
  writeFile(tmp / "file", "x");
  // Both calls can fail only in makeDirs, because an open that reports ENOTDIR is counted as
  // success.
  EXPECT_FALSE(ensurePrivateDir(tmp / "file"));
  EXPECT_FALSE(ensurePrivateDir(tmp / "file/WebView2"));
}

}  // namespace
}  // namespace bm::appdir
