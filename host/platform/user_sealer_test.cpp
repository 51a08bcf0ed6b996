/*
 * Tests UserSealer only through its public calls, with each key folder inside a fresh TempDir.
 * They cover round trips and blob size, which header bytes stay readable, binding to uid, machine
 * id, purpose and master key, locked results for damaged input, and refusal of unsafe or unusable
 * key files. The fixture builds sealers with a fixed machine id so results do not depend on the
 * host. Snapshot and namesIn record a path's existence, mode, owner and bytes, and a folder's
 * entries, before and after a failing call, which proves the sealer rewrote nothing.
 */
#include "platform/user_sealer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "base/fs.h"
#include "testing/temp_dir.h"

namespace bm::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Passed as the entropy argument; the binding cases change it by one character to show that a near
// match still fails.
constexpr std::string_view kPurpose = "brindlemoor-workspace-v1";
// Any uid other than the effective one; only the root-only cases use it, as the new owner in
// chown.
constexpr uid_t kStrangerUid = 54321;

// Everything about a path that a "helpful" repair would change.
struct Snapshot {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
  std::string content;  // file bytes or link target
  // The defaulted comparison checks all four fields, so a change to existence, mode, owner or
  // bytes makes two snapshots differ.
  bool operator==(const Snapshot&) const = default;
};

// statNoFollow records a link as a link, keeping its target text rather than the file it points
// to. A missing path gives the default Snapshot with exists false. File bytes are read only when
// the owner-read bit is set.
Snapshot snapshot(const std::string& path) {
  Snapshot s;
  auto st = statNoFollow(path);
  if (!st) return s;
  s.exists = true;
  s.mode = st->mode;
  s.uid = st->uid;
  if (st->isLink()) s.content = fs::read_symlink(path).string();
  if (st->isRegular() && (st->mode & 0400)) s.content = readFile(path);
  return s;
}

// The error_code overload makes a missing folder yield an empty set instead of throwing.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

class UserSealerTest : public ::testing::Test {
 public:
  TempDir tmp;

  std::string keyDir() const { return tmp / "data/brindlemoor/seal"; }
  std::string keyPath() const { return keyDir() + "/master.key"; }

  // Defaults are machine "machine-a", the effective uid and the fixture's key folder; an empty dir
  // selects keyDir().
  UserSealer sealer(std::string machine = "machine-a", uid_t uid = geteuid(), std::string dir = {}) const {
    UserSealerConfig c;
    c.keyDir = dir.empty() ? keyDir() : dir;
    c.machineId = std::move(machine);
    c.uid = uid;
    return UserSealer(std::move(c));
  }

  // On failure it records a test failure but returns an empty string, so the calling test can
  // continue.
  std::string sealed(std::string_view data) const {
    auto blob = sealer().Seal(data, kPurpose);
    EXPECT_TRUE(blob) << blob.error().message;
    return blob.value_or("");
  }
};

TEST_F(UserSealerTest, RoundTripsWithTheDescriptionInClearAndTheDataHidden) {
  // The sizes sit around the 16-byte block boundary, plus one just over 1 MiB. GCM adds no
  // padding, so each blob is exactly n + 65 bytes: a 49-byte header and a 16-byte tag.
  for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4095}, (size_t{1} << 20) + 7}) {
    SCOPED_TRACE(n);
    std::string data;
    while (data.size() < n) data += "client list ";
    data.resize(n);
    std::string blob = sealed(data);
    ASSERT_EQ(blob.size(), n + UserSealer::kOverhead);
    // The description begins after the magic (4), version (1) and length (1) bytes, at offset 6.
    EXPECT_EQ(blob.substr(6, 11), "Brindlemoor");
    // Shorter data is a prefix of the phrase, so the phrase can't occur in its plaintext and the
    // search would prove nothing.
    if (n >= 11) {
      EXPECT_EQ(blob.find("client list"), std::string::npos);
    }
    auto opened = sealer().Open(blob, kPurpose);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(*opened, data);
  }
}

TEST_F(UserSealerTest, EachSealUsesFreshSaltAndNonce) {
  std::string a = sealed("same bytes"), b = sealed("same bytes");
  // Salt and nonce follow the uid, 21 bytes in.
  EXPECT_NE(a.substr(21, 28), b.substr(21, 28));
  // Different salts and nonces still open to the same bytes, because both values travel inside the
  // blob.
  EXPECT_EQ(*sealer().Open(a, kPurpose), *sealer().Open(b, kPurpose));
}

TEST_F(UserSealerTest, FirstSealCreatesAPrivateKeyWhateverTheUmask) {
  // With umask 0, a file created with default modes would be world-readable, so the checks below
  // prove the modes are set explicitly. The old umask is restored before any assertion can return
  // early.
  mode_t old = umask(0);
  std::string blob = sealed("x");
  umask(old);
  auto dir = statNoFollow(keyDir());
  auto key = statNoFollow(keyPath());
  ASSERT_TRUE(dir && key);
  EXPECT_TRUE(dir->isDir());
  EXPECT_EQ(dir->mode & 07777, 0700u);
  EXPECT_TRUE(key->isRegular());
  EXPECT_EQ(key->mode & 07777, 0600u);
  EXPECT_EQ(key->size, 32);
  // Only master.key remains, so writing the key left no other file behind.
  EXPECT_EQ(namesIn(keyDir()), std::set<std::string>{"master.key"});
}

TEST_F(UserSealerTest, OpensOnlyForTheSameUserMachinePurposeAndKey) {
  std::string blob = sealed("payroll");
  // Another key folder must hold a key of its own for the case to mean
  // anything, so seal something there first.
  std::string otherDir = tmp / "other/seal";
  // This Seal creates a second, independent master key in otherDir.
  ASSERT_TRUE(sealer("machine-a", geteuid(), otherDir).Seal("x", kPurpose));

  struct Case {
    const char* name;
    UserSealer opener;
    std::string_view purpose;
  };
  // All cases open the same blob. Because the entropy length is part of the HKDF info, the
  // purposes that merely extend or shorten kPurpose must fail as well.
  const Case cases[] = {
      {"the same everything", sealer(), kPurpose},
      {"another purpose", sealer(), "brindlemoor-totp-v1"},
      {"a purpose that only extends it", sealer(), "brindlemoor-workspace-v10"},
      {"a purpose that only shortens it", sealer(), "brindlemoor-workspace-v"},
      {"another uid", sealer("machine-a", geteuid() + 1), kPurpose},
      {"another machine id", sealer("machine-b"), kPurpose},
      {"another master key", sealer("machine-a", geteuid(), otherDir), kPurpose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.opener.Open(blob, c.purpose);
    // Comparing addresses picks out the first case, the only one expected to open.
    if (&c == &cases[0]) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, "payroll");
    } else {
      ASSERT_FALSE(r);
      // Every mismatch reports the same locked code, so a caller can't tell which binding failed.
      EXPECT_TRUE(r.error().is(code::locked)) << r.error().code;
    }
  }
}

TEST_F(UserSealerTest, EveryDamagedOrForeignBlobIsLocked) {
  const std::string blob = sealed("{\"clients\":[\"Acme\"]}");
  std::map<std::string, std::string> inputs = {
      {"plain JSON", "{\"clients\":[]}"},
      {"empty", ""},
      {"one byte appended", blob + "x"},
      {"the header alone", blob.substr(0, UserSealer::kHeaderBytes)},
      {"header and tag, no ciphertext", blob.substr(0, UserSealer::kOverhead)},
  };
  // For each byte offset this flips one bit, cycling bit 0 to 7, and also cuts the blob to that
  // length, from 0 to size−1. Flips inside the header fail too, because the header is
  // authenticated as additional data.
  for (size_t i = 0; i < blob.size(); ++i) {
    std::string flipped = blob;
    flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
    inputs["bit " + std::to_string(i % 8) + " of byte " + std::to_string(i) + " flipped"] = flipped;
    inputs["cut to " + std::to_string(i) + " bytes"] = blob.substr(0, i);
  }
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    auto r = sealer().Open(input, kPurpose);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(code::locked)) << r.error().code;
  }
}

// The folder named here has never held a key, so opening reaches the key load and must stop there.
TEST_F(UserSealerTest, OpeningNeverCreatesAKey) {
  std::string blob = sealed("x");
  std::string emptyHome = tmp / "fresh/brindlemoor/seal";
  auto r = sealer("machine-a", geteuid(), emptyHome).Open(blob, kPurpose);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(code::locked));
  // Checking the top folder shows that not even parent folders were created.
  EXPECT_FALSE(fs::exists(tmp / "fresh"));
}

// A key or key folder that others could read or swap is refused as it is:
// neither "fixed" nor replaced, so the blobs sealed with it stay openable
// once the user repairs it.
TEST_F(UserSealerTest, UnsafeKeysAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    std::function<void(UserSealerTest&)> spoil;
    std::string watched;  // relative to the key folder's parent
    // Giving a file to another user with chown needs root.
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"key readable by all", [](auto& t) { chmod(t.keyPath().c_str(), 0644); }, "seal/master.key"},
      {"key readable by the group", [](auto& t) { chmod(t.keyPath().c_str(), 0640); }, "seal/master.key"},
      {"key writable by others", [](auto& t) { chmod(t.keyPath().c_str(), 0602); }, "seal/master.key"},
      {"key is a link to a good key",
       [](auto& t) {
         fs::rename(t.keyPath(), t.tmp / "elsewhere.key");
         fs::create_symlink(t.tmp / "elsewhere.key", t.keyPath());
       },
       "seal/master.key"},
      {"key folder writable by the group", [](auto& t) { chmod(t.keyDir().c_str(), 0770); }, "seal"},
      {"key folder is a link",
       [](auto& t) {
         fs::rename(t.keyDir(), t.tmp / "elsewhere");
         fs::create_symlink(t.tmp / "elsewhere", t.keyDir());
       },
       "seal"},
      {"key owned by another user", [](auto& t) { ASSERT_EQ(chown(t.keyPath().c_str(), kStrangerUid, -1), 0); },
       "seal/master.key", true},
      {"key folder owned by another user",
       [](auto& t) { ASSERT_EQ(chown(t.keyDir().c_str(), kStrangerUid, -1), 0); }, "seal", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a file away
    // Each case starts from an empty data folder and removes earlier link targets, so sealed()
    // below creates a new key.
    fs::remove_all(tmp / "data");
    fs::remove_all(tmp / "elsewhere");
    fs::remove_all(tmp / "elsewhere.key");
    std::string blob = sealed("kept");
    c.spoil(*this);
    // dirName(keyDir()) is tmp/data/brindlemoor, so "seal/master.key" names the key itself.
    std::string watched = dirName(keyDir()) + "/" + c.watched;
    Snapshot before = snapshot(watched);
    // elsewhere.key exists only in the link case; otherwise both snapshots just record that it is
    // absent.
    Snapshot keyBefore = snapshot(tmp / "elsewhere.key");

    auto s = sealer().Seal("more", kPurpose);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().is(code::io)) << s.error().code;
    // The Seal error message must contain the key folder's path.
    EXPECT_NE(s.error().message.find(keyDir()), std::string::npos) << s.error().message;
    auto o = sealer().Open(blob, kPurpose);
    ASSERT_FALSE(o);
    EXPECT_TRUE(o.error().is(code::locked)) << o.error().code;

    // The spoiled path keeps its mode, owner, bytes or link target, and any link target stays
    // untouched.
    EXPECT_EQ(snapshot(watched), before);
    EXPECT_EQ(snapshot(tmp / "elsewhere.key"), keyBefore);
  }
}

// An existing key that can't be used is an error, never a reason to make a
// new one: a new key would lock every workspace sealed with the old.
TEST_F(UserSealerTest, UnusableKeysAreNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool skipForRoot = false;
  };
  // chmod after writing sets the exact mode whatever the umask; mode 0 makes the file unreadable
  // to anyone but root.
  auto privateFile = [](const std::string& p, std::string_view bytes, mode_t mode = 0600) {
    writeFile(p, bytes);
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
  };
  // The 31- and 33-byte cases show that only exactly 32 bytes count as a key; the other cases are
  // not regular files at all.
  const Case cases[] = {
      {"empty file", [&](const std::string& p) { privateFile(p, ""); }},
      {"31 bytes", [&](const std::string& p) { privateFile(p, std::string(31, 'k')); }},
      {"33 bytes", [&](const std::string& p) { privateFile(p, std::string(33, 'k')); }},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/key", p); }},
      {"not readable", [&](const std::string& p) { privateFile(p, std::string(32, 'k'), 0); }, true},
  };
  // A well-formed blob from another key, so that opening gets as far as
  // loading this folder's key.
  auto blob = sealer("machine-a", geteuid(), tmp / "other/seal").Seal("data", kPurpose);
  ASSERT_TRUE(blob);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skipForRoot && geteuid() == 0) continue;  // root reads it anyway
    fs::remove_all(tmp / "data");
    // The folder is made 0700 so that only the file placed at the key path is at fault.
    ASSERT_TRUE(makeDirs(keyDir(), 0700));
    c.make(keyPath());
    Snapshot before = snapshot(keyPath());
    auto names = namesIn(keyDir());

    auto s = sealer().Seal("data", kPurpose);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().is(code::io)) << s.error().code;
    auto o = sealer().Open(*blob, kPurpose);
    ASSERT_FALSE(o);
    EXPECT_TRUE(o.error().is(code::locked)) << o.error().code;

    EXPECT_EQ(snapshot(keyPath()), before);
    // No replacement key or other file appeared beside it.
    EXPECT_EQ(namesIn(keyDir()), names);
  }
}

TEST_F(UserSealerTest, MachineIdComesFromTheFirstReadableFile) {
  writeFile(tmp / "id-newline", "machine-a\n");
  writeFile(tmp / "id-blank", " \n");
  writeFile(tmp / "id-other", "machine-b");
  // The blob was sealed with machine id "machine-a" given directly, so each "open" case needs the
  // file-derived id to match it exactly.
  std::string blob = sealed("x");  // machine id "machine-a"

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* expect;  // "open", "locked" or "unavailable"
  };
  const Case cases[] = {
      {"trailing newline dropped", {tmp / "id-newline"}, "open"},
      {"missing first file skipped", {tmp / "missing", tmp / "id-newline"}, "open"},
      {"blank first file skipped", {tmp / "id-blank", tmp / "id-newline"}, "open"},
      {"first readable file wins", {tmp / "id-other", tmp / "id-newline"}, "locked"},
      {"no file", {tmp / "missing"}, "unavailable"},
      {"only blank", {tmp / "id-blank"}, "unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // machineId stays unset, so the sealer has to read c.paths.
    UserSealerConfig cfg;
    cfg.keyDir = keyDir();
    cfg.machineIdPaths = c.paths;
    UserSealer s(cfg);
    auto r = s.Open(blob, kPurpose);
    if (std::string_view(c.expect) == "open") {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, "x");
    } else {
      ASSERT_FALSE(r);
      // Error codes compare equal to these plain strings. "locked" means a machine id was found
      // but differs; "unavailable" means none could be found.
      EXPECT_EQ(r.error().code, c.expect);
    }
  }
}

TEST(UserSealerEnvironment, KeyFolderFollowsXdgThenHomeAndNeverGuesses) {
  // Any absolute HOME gives a key folder, so an empty keyPath here can only mean this host has no
  // readable machine id.
  if (UserSealer::fromEnvironment([](const char*) { return std::optional<std::string>("/h"); }).keyPath().empty()) {
    GTEST_SKIP() << "this computer has no machine id";
  }
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string keyPath;  // empty: unavailable
  };
  // XDG_DATA_HOME counts only when it is absolute; empty or relative values fall back to HOME. An
  // empty, relative or missing HOME then leaves the sealer unavailable.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "/x/data/brindlemoor/seal/master.key"},
      {{{"HOME", "/h"}}, "/h/.local/share/brindlemoor/seal/master.key"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/brindlemoor/seal/master.key"},
      {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/h"}}, "/h/.local/share/brindlemoor/seal/master.key"},
      {{}, ""},
      {{{"HOME", "relative"}}, ""},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", ""}}, ""},
  };
  for (const auto& c : cases) {
    UserSealer s = UserSealer::fromEnvironment([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    SCOPED_TRACE(c.keyPath);
    EXPECT_EQ(s.keyPath(), c.keyPath);
    if (c.keyPath.empty()) {
      auto sealed = s.Seal("x", kPurpose);
      // "x" is not a valid blob, yet Open must report unavailable rather than locked.
      auto opened = s.Open("x", kPurpose);
      ASSERT_FALSE(sealed);
      ASSERT_FALSE(opened);
      EXPECT_TRUE(sealed.error().is(code::unavailable));
      EXPECT_TRUE(opened.error().is(code::unavailable));
    }
  }
}

}  // namespace
}  // namespace bm::platform
