/*
 * Runs the store against a temporary folder, with a manual clock, a fault-injecting file layer and
 * a fake sealer keyed by user name, so each test sets exact files, times and failures. Helpers
 * list a folder's names, or their shapes with set-aside stamps cut off, and snapshot whole trees
 * to show nothing changed. The tests cover naming, size and JSON checks, all sixteen pairings of
 * main file and backup, trusted prints, listing, cleanup and sealing at open, linked folders,
 * sealing and disk faults with their retry sleeps, concurrent writers, close notes and the
 * records' JSON forms.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "base/fs.h"
#include "store/test_support.h"

namespace bm::store {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  // An absent folder gives an empty set, so cases that remove the folder can still compare.
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The names in dir, with the time stamps of set-aside files cut off so the
// sets can be compared: "w.json.corrupt-123" lists as "w.json.corrupt-".
std::set<std::string> shapes(const std::string& dir) {
  std::set<std::string> out;
  for (auto n : filesIn(dir)) {
    // 8 and 7 are the lengths of "corrupt-" and "locked-", so the cut keeps the marker and drops
    // only the stamp.
    if (auto p = n.find("corrupt-"); p != std::string::npos) n.resize(p + 8);
    if (auto p = n.find("locked-"); p != std::string::npos) n.resize(p + 7);
    out.insert(n);
  }
  return out;
}

struct StoreTest : ::testing::Test {
  TempDir tmp;
  std::string dir = tmp / "workspaces";
  // The manual clock starts at the real time, so mtimes of files written to disk sit close to its
  // now.
  ManualClock clock{SystemClock().nowMs()};
  Faults faults;
  std::shared_ptr<FakeSealer> sealer = std::make_shared<FakeSealer>("me");

  // Each call builds a fresh Store with no prints and no legacy sealing done, sharing the
  // fixture's clock, faults and sealer; false gives a store that writes plain files.
  Store make(bool sealed = true) {
    Options o;
    o.dir = dir;
    if (sealed) o.sealer = sealer;
    o.clock = &clock;
    o.faults = &faults;
    return Store(std::move(o));
  }
  std::string at(std::string_view name) const { return dir + "/" + std::string(name); }
  void put(std::string_view name, std::string_view content) {
    fs::create_directories(dir);
    writeFile(at(name), content);
  }
};

// A reserved id is stored under an x- prefixed name, yet List and Read still work with the id
// itself.
TEST_F(StoreTest, ReservedIdIsStoredHexAndListedByItsId) {
  Store s = make(false);
  ASSERT_TRUE(s.Write("con", "{}"));
  EXPECT_TRUE(fs::exists(at("x-636f6e.json")));
  auto list = s.List();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "con");
  EXPECT_EQ(s.Read("con")->data, "{}");
}

TEST_F(StoreTest, SizeAndJsonChecks) {
  Store s = make();
  // Two quotes plus kMaxBytes − 2 letters make exactly kMaxBytes bytes of valid JSON, the largest
  // text accepted.
  std::string exact = "\"" + std::string(kMaxBytes - 2, 'a') + "\"";
  auto ok = s.Write("w", exact);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->bytes, kMaxBytes);
  EXPECT_EQ(s.Read("w")->data.size(), static_cast<size_t>(kMaxBytes));

  // One more byte makes kMaxBytes + 1; integer division still prints 64 MB on both sides of the
  // message.
  exact.insert(1, "a");
  auto big = s.Write("w", exact);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "too_large: the workspace is 64 MB, over the 64 MB limit");

  // A refused text must leave the main file byte for byte as it was, with no backup or temporary
  // file.
  std::string before = readFile(at("w.json"));
  auto bad = s.Write("w", "{not json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid: the workspace isn't valid JSON");
  EXPECT_EQ(readFile(at("w.json")), before);
  EXPECT_EQ(shapes(dir), (std::set<std::string>{"w.json"}));
}

enum class Kind { Clean, Corrupt, Locked, Missing };

// Every pairing of main file and backup: what a read returns and what a
// write does with the files.
TEST_F(StoreTest, RotationMatrix) {
  struct Case {
    Kind main, bak;
    std::string read;  // "main", "bak" (recovered), "none", or an error text prefix
    std::string write;  // "ok" or an error text prefix
    std::set<std::string> after;  // file shapes after the write
    std::string bakAfter;  // "old-main", "bak", "" (none)
    std::vector<std::string> removedAs;  // tags a removal of the pairing gives, in move order
  };
  const std::string lockedMsg = "locked: w.json was encrypted for another user";
  const std::string corruptMsg = "corrupt: w.json and its previous version can't be read as JSON";
  const std::vector<std::string> both = {"deleted-previous", "deleted"}, newest = {"deleted"};
  // For example, a clean main file with no backup becomes the backup on write and is removed as
  // "deleted" alone. A locked main file whose backup is not clean refuses the write and keeps both
  // files.
  const Case cases[] = {
      {Kind::Clean, Kind::Clean, "main", "ok", {"w.json", "w.json.bak"}, "old-main", both},
      {Kind::Clean, Kind::Corrupt, "main", "ok", {"w.json", "w.json.bak", "w.json.bak.corrupt-"}, "old-main", both},
      {Kind::Clean, Kind::Locked, "main", "ok", {"w.json", "w.json.bak", "w.json.bak.locked-"}, "old-main", both},
      {Kind::Clean, Kind::Missing, "main", "ok", {"w.json", "w.json.bak"}, "old-main", newest},
      {Kind::Corrupt, Kind::Clean, "bak", "ok", {"w.json", "w.json.bak", "w.json.corrupt-"}, "bak", both},
      {Kind::Corrupt, Kind::Corrupt, corruptMsg, "ok", {"w.json", "w.json.bak", "w.json.corrupt-"}, "bak", both},
      {Kind::Corrupt, Kind::Locked, "locked: w.json.bak was", "ok", {"w.json", "w.json.bak", "w.json.corrupt-"}, "bak", both},
      {Kind::Corrupt, Kind::Missing, corruptMsg, "ok", {"w.json", "w.json.corrupt-"}, "", newest},
      {Kind::Locked, Kind::Clean, "bak", "ok", {"w.json", "w.json.bak", "w.json.locked-"}, "bak", both},
      {Kind::Locked, Kind::Corrupt, lockedMsg, lockedMsg, {"w.json", "w.json.bak"}, "bak", both},
      {Kind::Locked, Kind::Locked, lockedMsg, lockedMsg, {"w.json", "w.json.bak"}, "bak", both},
      {Kind::Locked, Kind::Missing, lockedMsg, lockedMsg, {"w.json"}, "", newest},
      // A write cut after the main file became the backup: the backup is the
      // newest version there is.
      {Kind::Missing, Kind::Clean, "bak", "ok", {"w.json", "w.json.bak"}, "bak", newest},
      {Kind::Missing, Kind::Corrupt, corruptMsg, "ok", {"w.json", "w.json.bak"}, "bak", newest},
      {Kind::Missing, Kind::Locked, "locked: w.json.bak was", "ok", {"w.json", "w.json.bak"}, "bak", newest},
      {Kind::Missing, Kind::Missing, "none", "ok", {"w.json"}, "", {}},
  };
  // Corrupt is sealed for the same user but holds cut-off JSON; Locked is sealed for another user.
  auto content = [](Kind k, std::string_view text) -> std::string {
    switch (k) {
      case Kind::Clean:
        return sealedAs("me", text);
      case Kind::Corrupt:
        return sealedAs("me", "{\"trunc");
      case Kind::Locked:
        return sealedAs("someone-else", text);
      case Kind::Missing:
        break;
    }
    return "";
  };
  // Each case starts from an empty folder, and the pairing is rebuilt before the removal because
  // the write changed the files.
  auto setUp = [&](const Case& c) {
    fs::remove_all(dir);
    if (c.main != Kind::Missing) put("w.json", content(c.main, "{\"v\":\"main\"}"));
    if (c.bak != Kind::Missing) put("w.json.bak", content(c.bak, "{\"v\":\"bak\"}"));
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n++);
    setUp(c);
    std::string mainBefore = c.main == Kind::Missing ? "" : readFile(at("w.json"));
    std::string bakBefore = c.bak == Kind::Missing ? "" : readFile(at("w.json.bak"));
    // A new store per case, so no prints carry over from earlier cases.
    Store s = make();

    auto r = s.Read("w");
    if (c.read == "main" || c.read == "bak") {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_TRUE(r->found);
      EXPECT_EQ(r->data, c.read == "main" ? "{\"v\":\"main\"}" : "{\"v\":\"bak\"}");
      EXPECT_EQ(r->recovered, c.read == "bak");
    } else if (c.read == "none") {
      ASSERT_TRUE(r);
      EXPECT_FALSE(r->found);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().text().starts_with(c.read)) << r.error().text();
    }

    auto w = s.Write("w", "{\"v\":\"new\"}");
    if (c.write == "ok") {
      ASSERT_TRUE(w) << w.error().text();
      EXPECT_EQ(s.Read("w")->data, "{\"v\":\"new\"}");
    } else {
      ASSERT_FALSE(w);
      EXPECT_TRUE(w.error().text().starts_with(c.write)) << w.error().text();
      // On a refused write the main file is checked unchanged.
      EXPECT_EQ(readFile(at("w.json")), mainBefore);
    }
    EXPECT_EQ(shapes(dir), c.after);
    if (c.bakAfter == "old-main") {
      EXPECT_EQ(readFile(at("w.json.bak")), mainBefore);
    } else if (c.bakAfter == "bak") {
      EXPECT_EQ(readFile(at("w.json.bak")), bakBefore);
    }
    // Whatever was set aside holds exactly the file it replaced.
    for (const auto& name : filesIn(dir)) {
      if (name.starts_with("w.json.corrupt-") || name.starts_with("w.json.locked-")) {
        EXPECT_EQ(readFile(at(name)), mainBefore);
      }
      if (name.starts_with("w.json.bak.corrupt-") || name.starts_with("w.json.bak.locked-")) {
        EXPECT_EQ(readFile(at(name)), bakBefore);
      }
    }

    // A fresh store removes the rebuilt pairing, so the removal sees the original files rather
    // than the write's results.
    setUp(c);
    auto removed = make().Remove("w");
    ASSERT_TRUE(removed) << removed.error().text();
    std::vector<std::string> tags;
    for (const auto& a : removed->moved) tags.push_back(a.tag);
    // When both files exist the backup moves first, as "deleted-previous"; a lone file, main or
    // backup, is tagged "deleted".
    EXPECT_EQ(tags, c.removedAs);
  }
}

TEST_F(StoreTest, ThirdWriteTrustsTheBackupItWroteButNotAHandEditedOne) {
  Store s = make();
  // Counts the backup reads the fault layer recorded, under its mutex since the store reads on its
  // own threads.
  auto bakReads = [&] {
    std::lock_guard lk(faults.mu);
    return std::count(faults.reads.begin(), faults.reads.end(), "w.json.bak");
  };
  ASSERT_TRUE(s.Write("w", "[1]"));
  ASSERT_TRUE(s.Write("w", "[2]"));
  ASSERT_TRUE(s.Write("w", "[3]"));
  // The second write makes the backup and records its print; the third finds the print unchanged
  // and reads nothing.
  EXPECT_EQ(bakReads(), 0);
  EXPECT_EQ(s.Read("w")->data, "[3]");

  // A hand edit changes size and time, so the print no longer matches: the backup is read once,
  // found corrupt and moved aside.
  writeFile(at("w.json.bak"), "[broken");
  ASSERT_TRUE(s.Write("w", "[4]"));
  EXPECT_EQ(bakReads(), 1);
  EXPECT_EQ(shapes(dir), (std::set<std::string>{"w.json", "w.json.bak", "w.json.bak.corrupt-"}));

  // The main file it wrote is trusted the same way, until someone changes it.
  writeFile(at("w.json"), "[truncat");
  ASSERT_TRUE(s.Write("w", "[5]"));
  EXPECT_EQ(shapes(dir), (std::set<std::string>{"w.json", "w.json.bak", "w.json.bak.corrupt-", "w.json.corrupt-"}));
  EXPECT_EQ(s.Read("w")->data, "[5]");
}

TEST_F(StoreTest, LoneBackupIsListedWithItsSizeAndTime) {
  // Only w.json.bak qualifies: x-zz has no valid id, notes.txt has the wrong suffix, folder.json
  // is a folder and link.json is not a regular file.
  put("w.json.bak", "[1]");
  put("x-zz.json", "{}");        // not a name the store writes
  put("x-616263.json", "{}");    // would read back as abc.json
  put("notes.txt", "hi");
  fs::create_directories(at("folder.json"));
  ASSERT_EQ(symlink(at("w.json.bak").c_str(), at("link.json").c_str()), 0);
  Store s = make(false);
  auto list = s.List();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "w");
  EXPECT_EQ((*list)[0].bytes, 3);
  EXPECT_EQ((*list)[0].savedAt, statNoFollow(at("w.json.bak"))->mtimeMs());
}

TEST_F(StoreTest, ListIsSortedByteWiseAndMissingFolderIsEmpty) {
  Store s = make(false);
  // Listing before any write finds no folder, and gives an empty list rather than an error.
  EXPECT_TRUE(s.List()->empty());
  for (auto id : {"b", "a_", "a-", "Z"}) ASSERT_TRUE(s.Write(id, "{}"));
  std::vector<std::string> ids;
  auto list = s.List();
  for (auto& e : *list) ids.push_back(e.id);
  // Byte order puts uppercase before lowercase and '-' before '_'.
  EXPECT_EQ(ids, (std::vector<std::string>{"Z", "a-", "a_", "b"}));
}

TEST_F(StoreTest, OpenDeletesOnlyStaleTemporaryFiles) {
  put("w.json.123.tmp", "old");
  put("w.json.456.tmp", "young");
  put("keep.txt", "x");
  // A write killed while archiving leaves its temporary file in the archive.
  fs::create_directories(at("archive"));
  put("archive/w.t.1.json.123.tmp", "old");
  put("archive/w.t.1.json.456.tmp", "young");
  int64_t now = clock.nowMs();
  // 61 seconds is past the 60-second limit and 50 seconds is within it, in the store folder and
  // the archive alike.
  for (auto n : {"w.json.123.tmp", "archive/w.t.1.json.123.tmp"})
    ASSERT_TRUE(setMtimeNs(at(n), (now - 61'000) * 1'000'000));
  for (auto n : {"w.json.456.tmp", "archive/w.t.1.json.456.tmp"})
    ASSERT_TRUE(setMtimeNs(at(n), (now - 50'000) * 1'000'000));
  Store s = make(false);
  ASSERT_TRUE(s.Open());
  EXPECT_EQ(filesIn(dir), (std::set<std::string>{"w.json.456.tmp", "keep.txt", "archive"}));
  EXPECT_EQ(filesIn(at("archive")), (std::set<std::string>{"w.t.1.json.456.tmp"}));
}

// Every file under the folder, with its content, to show nothing was
// written, moved or deleted there.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // Folders are recorded as "<dir>", so an added or removed folder also shows up as a
    // difference.
    out[rel] = e.is_regular_file() ? readFile(e.path().string()) : "<dir>";
  }
  return out;
}

// A link for the store's folder or its archive folder could send documents
// and removed copies anywhere, or read them from anywhere: every operation
// refuses it and nothing behind the link is touched.
TEST_F(StoreTest, LinkedFoldersAreRefusedNeverFollowed) {
  const std::string elsewhere = tmp / "elsewhere";
  const std::string storeLink = "io: the data folder is a link, and links are never followed";
  const std::string archiveLink = "io: the archive folder is a link, and links are never followed";
  auto errorOf = [](const auto& r) { return r ? std::string() : r.error().text(); };
  // The close-note step returns no result, so it only has to leave the linked tree untouched.
  const std::map<std::string, std::function<std::string(Store&)>> ops = {
      {"open", [&](Store& s) { return errorOf(s.Open()); }},
      {"list", [&](Store& s) { return errorOf(s.List()); }},
      {"read", [&](Store& s) { return errorOf(s.Read("w")); }},
      {"write", [&](Store& s) { return errorOf(s.Write("w", "[2]")); }},
      {"archive", [&](Store& s) { return errorOf(s.SaveArchive("w", "t", "[3]")); }},
      {"archives", [&](Store& s) { return errorOf(s.Archives("w")); }},
      {"read-archive", [&](Store& s) { return errorOf(s.ReadArchive("w.t.1.json")); }},
      {"remove", [&](Store& s) { return errorOf(s.Remove("w")); }},
      {"close-note", [&](Store& s) { s.CloseReady("timeout"); return std::string(); }},
  };
  struct Case {
    std::string linked;  // "workspaces" or "archive"
    std::string op;
    std::string error;   // "" when the operation succeeds
  };
  const Case cases[] = {
      {"workspaces", "open", storeLink},
      {"workspaces", "list", storeLink},
      {"workspaces", "read", storeLink},
      {"workspaces", "write", storeLink},
      {"workspaces", "archive", storeLink},
      {"workspaces", "archives", storeLink},
      {"workspaces", "read-archive", storeLink},
      {"workspaces", "remove", storeLink},
      {"workspaces", "close-note", ""},
      {"archive", "archive", archiveLink},
      {"archive", "archives", archiveLink},
      {"archive", "read-archive", archiveLink},
      {"archive", "remove", archiveLink},
      // The documents themselves still work; cleaning and sealing at open
      // leave the linked archive alone.
      {"archive", "open", ""},
      {"archive", "read", ""},
      {"archive", "write", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linked + " " + c.op);
    fs::remove_all(dir);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    std::string archiveAt = elsewhere + "/archive";
    // With the store folder linked, the target holds a document and a temporary file; with the
    // archive linked, the document stays in the real folder.
    if (c.linked == "workspaces") {
      ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
      writeFile(elsewhere + "/w.json", "[1]");
      writeFile(elsewhere + "/w.json.1.tmp", "stale");
    } else {
      put("w.json", "[1]");
      archiveAt = elsewhere;
      ASSERT_EQ(symlink(elsewhere.c_str(), at("archive").c_str()), 0);
    }
    fs::create_directories(archiveAt);
    writeFile(archiveAt + "/w.t.1.json", "plain archive");
    writeFile(archiveAt + "/w.t.1.json.1.tmp", "stale");
    // Setting every mtime to one second after the epoch makes each temporary file stale, so
    // cleanup through a link would delete it.
    for (auto& e : fs::recursive_directory_iterator(elsewhere)) {
      if (e.is_regular_file()) {
        ASSERT_TRUE(setMtimeNs(e.path().string(), 1'000'000'000));
      }
    }
    auto before = snapshot(elsewhere);

    Store s = make();
    EXPECT_EQ(ops.at(c.op)(s), c.error);
    // Every operation, failing or not, must leave the tree behind the link byte for byte as it
    // was.
    EXPECT_EQ(snapshot(elsewhere), before);
  }
}

TEST_F(StoreTest, OpenCreatesAPrivateFolder) {
  Store s = make();
  auto info = s.Open();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->dir, dir);
  EXPECT_TRUE(info->encrypted);
  EXPECT_EQ(info->maxBytes, kMaxBytes);
  // Only the owner may enter the created folder.
  EXPECT_EQ(statNoFollow(dir)->mode & 0777, 0700u);
}

TEST_F(StoreTest, OpenSealsPlainFilesOnceAndKeepsTheirTimes) {
  put("w.json", "{\"a\":1}");
  put("w.json.bak", "{\"a\":0}");
  put("bad.json", "{oops");
  put("empty.json", "");
  fs::create_directories(at("archive"));
  writeFile(at("archive/w.before-reset.5.json"), "not json is fine here");
  // The nanosecond part checks that sealing keeps the exact time; savedAt is t / 1,000,000 in
  // milliseconds.
  const int64_t t = 1'600'000'000'123'456'789;
  for (auto n : {"w.json", "w.json.bak", "archive/w.before-reset.5.json"}) ASSERT_TRUE(setMtimeNs(at(n), t));

  Store s = make();
  ASSERT_TRUE(s.Open());
  for (auto n : {"w.json", "w.json.bak", "archive/w.before-reset.5.json"}) {
    EXPECT_TRUE(isSealedFile(readFile(at(n)))) << n;
    EXPECT_EQ(statNoFollow(at(n))->mtimeNs, t) << n;
  }
  // Invalid and empty documents are not clean, so they are left plain.
  EXPECT_EQ(readFile(at("bad.json")), "{oops");
  EXPECT_EQ(readFile(at("empty.json")), "");
  EXPECT_EQ(s.Read("w")->data, "{\"a\":1}");
  EXPECT_EQ(s.Read("w")->savedAt, t / 1'000'000);
  EXPECT_EQ(s.ReadArchive("w.before-reset.5.json").value(), "not json is fine here");

  // Once per process: a plain file appearing later stays as it is.
  put("v.json", "[]");
  ASSERT_TRUE(s.Open());
  EXPECT_EQ(readFile(at("v.json")), "[]");
}

TEST_F(StoreTest, SealedFilesWithoutASealerOrWithOnlyAHeaderAreLocked) {
  // A file holding only the header is locked under a sealing store, and a sealed file is locked
  // under a plain one.
  put("w.json", std::string(kSealedHeader));
  Store sealedStore = make();
  auto r = sealedStore.Read("w");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "locked");

  put("v.json", sealedAs("me", "[1]"));
  Store plain = make(false);
  EXPECT_EQ(plain.Read("v").error().code, "locked");
  // Exactly 12 bytes of the header is not a sealed file, just bad JSON.
  put("u.json", std::string(kSealedHeader.substr(0, 12)));
  EXPECT_EQ(plain.Read("u").error().code, "corrupt");
}

TEST_F(StoreTest, SealingFailuresSaveNothing) {
  struct Case {
    // failSeal makes sealing fail; lie makes the sealed blob read back differently.
    bool failSeal, lie;
    std::string text;
  };
  const Case cases[] = {
      {true, false, "io: can't encrypt the workspace for this user"},
      {false, true, "io: the encrypted workspace didn't read back the same, so nothing was saved"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    Store s = make();
    ASSERT_TRUE(s.Write("w", "[1]"));
    sealer->failSeal = c.failSeal;
    sealer->lie = c.lie;
    auto w = s.Write("w", "[2]");
    // Both flags are reset before the checks, so the following read works normally.
    sealer->failSeal = sealer->lie = false;
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), c.text);
    EXPECT_EQ(s.Read("w")->data, "[1]");
    // Neither failure leaves a backup or a temporary file beside the previous version.
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"w.json"}));
  }
}

TEST_F(StoreTest, OversizedFilesAreReportedWithoutTryingTheBackup) {
  struct Case {
    int64_t size;
    std::string text;
  };
  const Case cases[] = {
      {kMaxBytes + 1, "too_large: w.json is 64 MB, over the 64 MB limit"},
      {kMaxFileBytes + 1, "too_large: w.json is 65 MB, over the 64 MB limit"},
  };
  for (const auto& c : cases) {
    put("w.json.bak", "[1]");
    put("w.json", "");
    // Truncating an empty file gives the oversized file without writing its bytes; the backup is
    // valid but must not be tried.
    ASSERT_EQ(truncate(at("w.json").c_str(), c.size), 0);
    Store s = make(false);
    auto r = s.Read("w");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    // A write moves the oversized file aside and keeps the backup.
    ASSERT_TRUE(s.Write("w", "[2]"));
    EXPECT_EQ(shapes(dir), (std::set<std::string>{"w.json", "w.json.bak", "w.json.corrupt-"}));
    EXPECT_EQ(readFile(at("w.json.bak")), "[1]");
    fs::remove_all(dir);
  }
}

TEST_F(StoreTest, ReadRetriesThenReportsTheFileName) {
  Store s = make(false);
  ASSERT_TRUE(s.Write("w", "[1]"));
  faults.failStep = FileStep::Read;
  faults.err = EIO;
  int64_t slept = clock.slept();
  auto r = s.Read("w");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "io: can't read w.json");
  // The manual clock adds up the sleeps between read attempts: 40 + 80 + 120 + 160 = 400 ms.
  EXPECT_EQ(clock.slept() - slept, 40 + 80 + 120 + 160);
}

TEST_F(StoreTest, FullDiskAtAnyStepKeepsBothPreviousFiles) {
  const FileStep steps[] = {FileStep::Create, FileStep::Write, FileStep::Flush, FileStep::Close,
                            FileStep::Rename};
  // ENOSPC at each step from creating the temporary file to the final rename must keep both
  // earlier files and leave no temporary file.
  for (FileStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(dir);
    Store s = make();
    ASSERT_TRUE(s.Write("w", "[1]"));
    ASSERT_TRUE(s.Write("w", "[2]"));
    std::string main = readFile(at("w.json")), bak = readFile(at("w.json.bak"));
    faults.failStep = step;
    faults.err = ENOSPC;
    auto w = s.Write("w", "[3]");
    faults.err = 0;
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), "disk_full: the disk is full");
    EXPECT_EQ(readFile(at("w.json")), main);
    EXPECT_EQ(readFile(at("w.json.bak")), bak);
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"w.json", "w.json.bak"}));
  }
}

TEST_F(StoreTest, OtherStepFailuresNameTheStep) {
  struct Case {
    FileStep step;
    std::string text;
  };
  const Case cases[] = {
      {FileStep::Create, "io: can't create a temporary file"},
      {FileStep::Write, "io: can't write the temporary file"},
      {FileStep::Flush, "io: can't flush the temporary file to disk"},
      {FileStep::Close, "io: can't close the temporary file"},
      {FileStep::BeforeRename, "io: can't keep the previous version"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    Store s = make(false);
    ASSERT_TRUE(s.Write("w", "[1]"));
    faults.failStep = c.step;
    faults.err = EIO;
    auto w = s.Write("w", "[2]");
    faults.err = 0;
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), c.text);
    EXPECT_EQ(s.Read("w")->data, "[1]");
  }
  // The final rename is retried six times before it gives up.
  Store s = make(false);
  faults.failStep = FileStep::Rename;
  faults.err = EBUSY;
  int64_t slept = clock.slept();
  auto w = s.Write("v", "[1]");
  faults.err = 0;
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "io: can't put the new file in place");
  // The rename sleeps add up to 30 + 60 + 90 + 120 + 150 = 450 ms.
  EXPECT_EQ(clock.slept() - slept, 30 + 60 + 90 + 120 + 150);
}

TEST_F(StoreTest, ConcurrentWritersLeaveWholeVersions) {
  Store s = make();
  std::set<std::string> written;
  // Sixteen distinct texts of about 5 KB each, so a mixed or torn file would match none of them.
  for (int i = 0; i < 16; ++i) written.insert("{\"writer\":" + std::to_string(i) + ",\"pad\":\"" + std::string(5000, 'x') + "\"}");
  std::vector<std::thread> threads;
  for (const auto& text : written) {
    threads.emplace_back([&s, text] {
      for (int k = 0; k < 5; ++k) ASSERT_TRUE(s.Write("w", text));
    });
  }
  for (auto& t : threads) t.join();
  auto r = s.Read("w");
  ASSERT_TRUE(r);
  EXPECT_TRUE(written.count(r->data));
  EXPECT_FALSE(r->recovered);
  // The racing writes leave no temporary or set-aside files, only the main file and its backup.
  EXPECT_EQ(shapes(dir), (std::set<std::string>{"w.json", "w.json.bak"}));
}

TEST_F(StoreTest, CloseNoteIsCutAndReportedOnce) {
  struct Case {
    std::string code;
    std::string stored;
  };
  // 60 bytes are cut to 40; a 2-byte character that would end at byte 41 is dropped whole; a short
  // code is kept as it is.
  const Case cases[] = {
      {std::string(60, 'e'), std::string(40, 'e')},
      {std::string(39, 'e') + "\xc3\xa9", std::string(39, 'e')},  // é would be split at 40
      {"disk_full", "disk_full"},
  };
  for (const auto& c : cases) {
    Store s = make();
    ASSERT_TRUE(s.Open());
    s.CloseReady(c.code);
    auto first = s.Open();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->unsavedAtClose);
    EXPECT_EQ(first->unsavedAtClose->error, c.stored);
    // The manual clock does not move between the close and the open, so the stamp equals now.
    EXPECT_EQ(first->unsavedAtClose->at, clock.nowMs());
    // The note was deleted when first taken, so a second Open reports nothing.
    EXPECT_FALSE(s.Open()->unsavedAtClose);
  }
  Store s = make();
  s.CloseReady("");
  EXPECT_FALSE(fs::exists(at("unsaved-at-close.note")));
}

TEST_F(StoreTest, UnusableCloseNotesAreDeletedUnreported) {
  // A zero time, text that is not JSON and a non-integer time are each deleted and not reported.
  for (auto note : {"{\"at\":0,\"error\":\"x\"}", "garbage", "{\"at\":\"soon\"}"}) {
    put("unsaved-at-close.note", note);
    Store s = make();
    auto info = s.Open();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->unsavedAtClose) << note;
    EXPECT_FALSE(fs::exists(at("unsaved-at-close.note"))) << note;
  }
}

TEST(StoreJson, RecordsUseTheInterfaceKeys) {
  Info info;
  info.dir = "/d";
  info.entries.push_back({"w", 3, 9});
  EXPECT_EQ(dumpJson(toJson(info)),
            R"({"dir":"/d","maxBytes":67108864,"entries":[{"id":"w","bytes":3,"savedAt":9}],"encrypted":false})");
  info.entries.clear();
  info.unsavedAtClose = CloseNote{5, "timeout"};
  EXPECT_EQ(dumpJson(toJson(info)),
            R"({"dir":"/d","maxBytes":67108864,"entries":[],"encrypted":false,"unsavedAtClose":{"at":5,"error":"timeout"}})");
  EXPECT_EQ(dumpJson(toJson(ReadResult{true, "{}", true, 2, 7})),
            R"({"found":true,"data":"{}","recovered":true,"bytes":2,"savedAt":7})");
  // A default read result has no recovered key and gives zero for bytes and savedAt.
  EXPECT_EQ(dumpJson(toJson(ReadResult{})), R"({"found":false,"data":"","bytes":0,"savedAt":0})");
  EXPECT_EQ(dumpJson(toJson(Removed{"w", false, {}, "/a"})), R"({"id":"w","found":false,"moved":[],"archiveDir":"/a"})");
}

}  // namespace
}  // namespace bm::store
