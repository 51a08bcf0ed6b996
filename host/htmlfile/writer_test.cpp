/*
 * Drives a Writer against a real temporary folder with each outside dependency replaced: a manual
 * clock started at the real time, an opener that records paths instead of launching a browser, and
 * a hook that can fail any file step. Each test builds the folder state it needs through the
 * PageWriter fixture, calls Write or Open, and checks the error text, the files on disk, their
 * modes and the manifest read back as JSON. Refusal tests compare snapshots taken before and
 * after, which shows a refused call changed nothing. The retention tests move the clock while file
 * times stay real.
 */
#include "htmlfile/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "htmlfile/manifest.h"
#include "testing/temp_dir.h"

namespace bm::htmlfile {
namespace {

namespace fs = std::filesystem;
using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;
using ::testing::MatchesRegex;

// The manual clock counts milliseconds, while records and file times are in nanoseconds.
constexpr int64_t kSecMs = 1000;
const std::string kPage = "<!doctype html><title>Menu</title><p>Today's specials</p>";

// Stands in for the browser launcher: it keeps every path it was asked to open and, when failWith
// is set, returns that error instead of success.
class RecordingOpener final : public Opener {
 public:
  Status open(const std::string& path) override {
    calls.push_back(path);
    if (failWith) return fail(*failWith);
    return {};
  }
  std::vector<std::string> calls;
  std::optional<Error> failWith;
};

// Returns whatever errno the hook picks for a step and file name; 0, or no hook, lets the step go
// ahead.
class HookFaults final : public FileFaults {
 public:
  int inject(FileStep step, std::string_view name) override { return hook ? hook(step, name) : 0; }
  std::function<int(FileStep, std::string_view)> hook;
};

// The manual clock starts here so its readings agree with the times the kernel stamps on new
// pages; the writer's page ages are the clock minus those times.
int64_t realNowMs() { return SystemClock::instance().nowMs(); }

// Uses lstat, so a link reports its own mode, and keeps only the permission bits.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// POSIX ACL in the kernel's extended-attribute form.
struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

// False when the file system has no ACL support (the caller skips).
bool setAcl(const std::string& path, const char* attr, std::vector<AclEntry> entries) {
  // Serialised as a 4-byte header followed by one 8-byte entry each: tag and permission in two
  // bytes, the id in four, every field lowest byte first as put writes it.
  std::string blob;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (auto& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  if (setxattr(path.c_str(), attr, blob.data(), blob.size(), 0) == 0) return true;
  // Only missing ACL support is tolerated; any other failure also fails the test.
  EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << errnoText(errno);
  return false;
}

bool hasXattr(const std::string& path, const char* attr) {
  // A size query with no buffer, which succeeds exactly when the attribute exists.
  return getxattr(path.c_str(), attr, nullptr, 0) >= 0;
}

// Every entry below a folder with what identifies its state, links not
// followed: enough to prove a refused call changed nothing.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keyed by path. Each value holds the mode and owner, plus a regular file's contents or a link's
  // target, so a changed byte, mode, owner or target shows up as a difference.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    lstat(it->path().c_str(), &st);
    std::string state = std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid);
    if (S_ISREG(st.st_mode)) state += ":" + readFile(it->path());
    if (S_ISLNK(st.st_mode)) state += ":" + fs::read_symlink(it->path()).string();
    out[it->path().string()] = state;
  }
  return out;
}

class PageWriter : public ::testing::Test {
 public:  // the case tables below arrange state through a PageWriter&
  // Every dependency points at the fixture's own members, so tests steer time, faults and the
  // browser through them.
  std::unique_ptr<Writer> makeWriter(int64_t max = kDefaultMaxBytes) {
    WriterOptions o;
    o.tempDir = tmp.path();
    o.max = max;
    o.clock = &clock;
    o.opener = &opener;
    o.faults = &faults;
    return std::make_unique<Writer>(o);
  }

  // The writer's resolved folder, tmp/Brindlemoor/pages with tmp's links resolved; parent() is its
  // Brindlemoor level.
  std::string dir() const { return writer->dir(); }
  std::string parent() const { return dirName(writer->dir()); }
  std::string at(std::string_view name) const { return joinPath(dir(), name); }

  // Writes kPage and expects success. On failure the error's text and chain go into the message
  // and an empty path comes back.
  std::string write(std::string_view name = "Menu") {
    auto r = writer->Write(name, kPage);
    EXPECT_TRUE(r.has_value()) << r.error().text() << " (" << r.error().chain() << ")";
    return r.value_or("");
  }

  // Reads the manifest straight from disk rather than through the writer, so the test sees what
  // was saved. Unparsable or non-object text gives an empty map.
  Records manifest() const {
    auto j = parseJson(readFile(at(kManifestName)));
    Records out;
    if (!j || !j->is_object()) return out;
    for (auto& [k, v] : j->items())
      out[k] = Record{v.at("size").get<int64_t>(), v.at("mtime").get<int64_t>()};
    return out;
  }

  // Everything in the page folder except the manifest, so a leftover temporary file would be
  // counted too.
  std::set<std::string> pages() const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir())) {
      if (e.path().filename() != kManifestName) out.insert(e.path().filename());
    }
    return out;
  }

  // create_directories leaves modes to the umask. Both levels are then set to exactly 0700, so
  // each case can loosen one thing from a folder the writer would accept.
  std::string mkdirs() {
    fs::create_directories(dir());
    fs::permissions(parent(), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::replace);
    return dir();
  }

  TempDir tmp;
  // A folder outside the page chain. It serves as the target of links and as the place a
  // redirected write must not reach.
  TempDir elsewhere;
  ManualClock clock{realNowMs()};
  RecordingOpener opener;
  HookFaults faults;
  // Declared last so it is built after tmp, clock, opener and faults, which makeWriter hands to
  // it.
  std::unique_ptr<Writer> writer = makeWriter();
};

// The folder is compared with the canonical temp path because the writer resolves links in it. The
// manifest must hold the page's size and its mtime in nanoseconds, exactly as stat reports them.
TEST_F(PageWriter, WritesAPrivatePageAndOpensIt) {
  auto path = write("Summer Sale!.HTML");
  EXPECT_EQ(dirName(path), fs::canonical(tmp.path()).string() + "/Brindlemoor/pages");
  EXPECT_THAT(baseName(path), MatchesRegex("summer-sale-[0-9a-f]{8}\\.html"));
  EXPECT_EQ(readFile(path), kPage);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(parent()), 0700u);

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  Records want{
      {baseName(path), Record{st.st_size, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec}}};
  EXPECT_EQ(manifest(), want);
  EXPECT_EQ(modeOf(at(kManifestName)), 0600u);

  ASSERT_TRUE(writer->Open(path).has_value());
  EXPECT_EQ(opener.calls, std::vector<std::string>{path});
  // The manifest's temporary files never stay behind.
  EXPECT_EQ(pages(), std::set<std::string>{baseName(path)});
}

// max equals kDefaultMaxBytes (33,554,432), and big is "<html>" plus max - 6 spaces, exactly max
// bytes. One byte more gives 33,554,433, which rounds up to 33 MB against the 32 MB limit. The
// rows fix the order of the checks: blank, then size, then the name, then the content.
TEST_F(PageWriter, RefusesBadInputBeforeTouchingTheDisk) {
  const int64_t max = 32 * 1'048'576;
  const std::string big = "<html>" + std::string(max - 6, ' ');
  const struct {
    const char* label;
    std::string name;
    std::string html;
    std::string want;  // empty: accepted
  } cases[] = {
      {"only white space", "Menu", " \r\n\t\u3000", "empty: there's nothing to open"},
      {"empty wins over a bad name", "menu.pdf", "", "empty: there's nothing to open"},
      {"exactly the limit", "Big", big, ""},
      {"one byte over", "Big", big + " ", "too_large: the page is 33 MB, over the 32 MB limit"},
      {"size wins over a bad name", "big.pdf", big + " ",
       "too_large: the page is 33 MB, over the 32 MB limit"},
      {"another extension", "report.pdf", kPage, "not_html: only .html pages can be opened"},
      {"the name wins over the content", "report.pdf", "plain", "not_html: only .html pages can be opened"},
      {"not HTML", "Menu", "Today's specials", "not_html: this isn't an HTML page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = writer->Write(c.name, c.html);
    if (c.want.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().chain();
      EXPECT_EQ(fs::file_size(*r), static_cast<uintmax_t>(max));
      // The accepted row removes the folders again, so later rows can show that nothing was
      // created.
      fs::remove_all(parent());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.want);
      EXPECT_FALSE(fs::exists(parent()));
    }
  }
}

// Each case arranges a page folder another user could have prepared or
// redirected. The writer must refuse it and leave everything as it was.
TEST_F(PageWriter, RefusesUnsafeFolders) {
  // Every case starts with no Brindlemoor folder and an empty elsewhere, then builds one unsafe
  // state. The writer must refuse it with write_failed wrapping the named cause.
  const struct {
    const char* label;
    std::function<bool(PageWriter&)> arrange;  // false: not possible here, skip
    std::string cause;
  } cases[] = {
      {"Brindlemoor is a link",
       [](PageWriter& t) {
         // The whole Brindlemoor level points outside. The writer's lstat of it sees a link and
         // refuses before following it.
         fs::create_directory_symlink(t.elsewhere.path(), t.parent());
         return true;
       },
       "unsafe page directory"},
      {"pages is a link",
       [](PageWriter& t) {
         fs::create_directory(t.parent());
         fs::permissions(t.parent(), fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(t.elsewhere.path(), t.dir());
         return true;
       },
       "unsafe page directory"},
      {"Brindlemoor is a file",
       [](PageWriter& t) {
         // A regular file where a folder belongs fails the is-a-folder check.
         writeFile(t.parent(), "x");
         return true;
       },
       "unsafe page directory"},
      {"Brindlemoor readable by others",
       [](PageWriter& t) {
         // Adding read and search for group and others makes the mode 0755, which is not the
         // required 0700.
         t.mkdirs();
         fs::permissions(
             t.parent(),
             fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
             fs::perm_options::add);
         return true;
       },
       "page directory is not private"},
      {"pages readable by others",
       [](PageWriter& t) {
         t.mkdirs();
         fs::permissions(t.dir(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
         return true;
       },
       "page directory is not private"},
      {"Brindlemoor made by another user",
       [](PageWriter& t) {
         // Only root can hand a folder to someone else.
         if (geteuid() != 0) return false;
         t.mkdirs();
         // The mode is still 0700 here, so only the owner check can refuse the folder.
         return chown(t.parent().c_str(), 65534, 65534) == 0;
       },
       "page directory is not private"},
      {"pages made by another user",
       [](PageWriter& t) {
         if (geteuid() != 0) return false;
         t.mkdirs();
         return chown(t.dir().c_str(), 65534, 65534) == 0;
       },
       "page directory is not private"},
      {"pages grants another user through an ACL the mode does not show",
       [](PageWriter& t) {
         t.mkdirs();
         // With the mask at 0 the mode's group bits stay empty, so the folder still reads as 0700.
         // Only the presence of the access-list attribute refuses it.
         return setAcl(t.dir(), "system.posix_acl_access",
                       {{kUserObj, 7, kNoId},
                        {kUser, 7, 65534},
                        {kGroupObj, 0, kNoId},
                        {kMask, 0, kNoId},
                        {kOther, 0, kNoId}});
       },
       "page directory is not private"},
      {"manifest is a link",
       [](PageWriter& t) {
         t.mkdirs();
         writeFile(t.elsewhere / "m.json", "{}");
         // The manifest name is a link to a valid empty manifest elsewhere; it must be refused
         // rather than read.
         fs::create_symlink(t.elsewhere / "m.json", t.at(kManifestName));
         return true;
       },
       "invalid page manifest"},
      {"manifest over 1 MiB",
       [](PageWriter& t) {
         t.mkdirs();
         // "{}" plus 1,048,575 spaces is 1,048,577 bytes, one over kManifestMaxBytes, even though
         // it would parse.
         writeFile(t.at(kManifestName), "{}" + std::string(1'048'575, ' '));
         return true;
       },
       "invalid page manifest"},
      {"manifest is null",
       [](PageWriter& t) {
         t.mkdirs();
         // Valid JSON that is not an object.
         writeFile(t.at(kManifestName), "null");
         return true;
       },
       "invalid page manifest"},
      {"manifest does not parse",
       [](PageWriter& t) {
         t.mkdirs();
         // Cut off in the middle of a record.
         writeFile(t.at(kManifestName), "{\"a-0123abcd.html\": {\"size\": 1,");
         return true;
       },
       "invalid page manifest"},
      {"manifest record is not a record",
       [](PageWriter& t) {
         t.mkdirs();
         // Well-formed JSON whose size is a string instead of a number.
         writeFile(t.at(kManifestName), "{\"a-0123abcd.html\": {\"size\": \"12\", \"mtime\": 1}}");
         return true;
       },
       "invalid page manifest"},
      {"manifest is a folder",
       [](PageWriter& t) {
         // create_directories also makes the two folder levels, which mkdirs then tightens to
         // 0700.
         fs::create_directories(t.at(kManifestName));
         t.mkdirs();
         return true;
       },
       "invalid page manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(parent());
    // Clears the previous case's state while keeping the elsewhere folder itself in place.
    for (auto& e : fs::directory_iterator(elsewhere.path())) fs::remove_all(e.path());
    if (!c.arrange(*this)) {
      std::cout << "skipped: " << c.label << "\n";
      continue;
    }
    // Elsewhere is snapshotted as well, to catch a write that followed a link out of the page
    // folder.
    auto before = snapshot(tmp.path());
    auto beforeElsewhere = snapshot(elsewhere.path());

    auto r = writer->Write("Menu", kPage);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "write_failed: couldn't save the page in the temp folder");
    ASSERT_TRUE(r.error().cause);
    EXPECT_EQ(r.error().cause->message, c.cause);

    // Open checks the same folder and manifest before it looks at the page.
    auto o = writer->Open(at("menu-0123abcd.html"));
    // The name has the page form, so Open passes its text checks and fails on the folder or
    // manifest, reported as write_failed.
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error().code, code::writeFailed);

    EXPECT_EQ(snapshot(tmp.path()), before);
    EXPECT_EQ(snapshot(elsewhere.path()), beforeElsewhere);
    // No case may ever reach the browser.
    EXPECT_TRUE(opener.calls.empty());
  }
}

// The Read step is consulted between the writer's lstat of a level and its open of it, so the hook
// swaps the folder exactly there. The open then reaches a folder whose device and inode differ
// from the ones looked at, and the write is refused. The hook clears itself so it fires once.
TEST_F(PageWriter, RefusesAFolderSwappedBetweenCheckAndOpen) {
  mkdirs();
  // Between the writer's look at "pages" and its open, the folder is moved
  // aside and a look-alike takes its place.
  faults.hook = [&](FileStep step, std::string_view name) {
    if (step == FileStep::Read && name == "pages") {
      fs::rename(dir(), parent() + "/old");
      fs::create_directory(dir());
      fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::replace);
      faults.hook = nullptr;
    }
    return 0;
  };
  auto r = writer->Write("Menu", kPage);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, code::writeFailed);
  ASSERT_TRUE(r.error().cause);
  EXPECT_EQ(r.error().cause->message, "page directory changed");
  // Neither the look-alike nor the moved original received a page or a manifest.
  EXPECT_TRUE(fs::is_empty(dir()));
  EXPECT_TRUE(fs::is_empty(parent() + "/old"));
}

// The default list goes on tmp, so Brindlemoor would inherit it. The writer must strip it and set
// the mode itself.
TEST_F(PageWriter, CreatesFoldersOwnerOnlyWhateverTheUmaskAndInheritedAcl) {
  // A default ACL on the temporary folder would hand every new folder an
  // entry for that user; a tight umask would leave us without write access.
  if (!setAcl(tmp.path(), "system.posix_acl_default",
              {{kUserObj, 7, kNoId},
               {kUser, 7, 65534},
               {kGroupObj, 5, kNoId},
               {kMask, 7, kNoId},
               {kOther, 0, kNoId}})) {
    GTEST_SKIP() << "no ACL support here";
  }
  // Where no default list applies, a umask of 0277 turns mkdir's 0700 into 0500, leaving no write
  // access. The umask is restored right after the call so later tests are unaffected.
  mode_t old = umask(0277);
  auto r = writer->Write("Menu", kPage);
  umask(old);
  ASSERT_TRUE(r.has_value()) << r.error().chain();
  for (const std::string& d : {parent(), dir()}) {
    EXPECT_EQ(modeOf(d), 0700u) << d;
    EXPECT_FALSE(hasXattr(d, "system.posix_acl_access")) << d;
    EXPECT_FALSE(hasXattr(d, "system.posix_acl_default")) << d;
  }
  // The page is created only after the folders' default lists are gone, so it carries no access
  // list either.
  EXPECT_FALSE(hasXattr(*r, "system.posix_acl_access"));
}

// Each case writes a fresh page and then changes it in one way the writer must notice. Open must
// refuse with not_html and never ask the browser.
TEST_F(PageWriter, OpensOnlyUnchangedPagesItWrote) {
  const struct {
    const char* label;
    std::function<void(const std::string& page)> tamper;
  } cases[] = {
      {"appended to", [](const std::string& p) { writeFile(p, kPage + "<script>"); }},
      {"same size, new time",
       [](const std::string& p) {
         struct stat st {};
         stat(p.c_str(), &st);
         // The mtime moves back one second at the same size, so only the mtime comparison with the
         // record catches it.
         ASSERT_TRUE(setMtimeNs(p, mtimeNsOf(st) - 1'000'000'000).has_value());
       }},
      {"replaced by a link to a page",
       [this](const std::string& p) {
         // The link points at another recorded page, but the entry under this name is a link, not
         // a regular file, so Open refuses it.
         auto other = write("Other");
         fs::remove(p);
         fs::create_symlink(other, p);
       }},
      {"deleted", [](const std::string& p) { fs::remove(p); }},
      {"never recorded",
       [](const std::string& p) {
         // The stray name has the page form and passes the text checks, but the manifest holds no
         // record for it.
         fs::remove(p);
         writeFile(dirName(p) + "/stray-0123abcd.html", kPage);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto page = write();
    c.tamper(page);
    std::string target = std::string(c.label) == "never recorded" ? at("stray-0123abcd.html") : page;
    auto r = writer->Open(target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "not_html: only pages Brindlemoor wrote can be opened");
    EXPECT_TRUE(opener.calls.empty());
  }
}

TEST_F(PageWriter, RefusesPathsOutsideTheFolderWithoutTouchingTheDisk) {
  using namespace std::string_literals;
  const std::string good = "menu-0123abcd.html";
  // Each path fails on its text before any folder is opened. The causes are: outside the folder, a
  // look-alike folder elsewhere, no eight-hex suffix, capitals, a further extension, cleaning to
  // the Brindlemoor level, one level too deep, relative, carrying a NUL, the folder itself, or
  // empty (which cleans to ".").
  const std::string paths[] = {
      "/etc/passwd",
      tmp / good,
      elsewhere / ("Brindlemoor/pages/" + good),
      at("x.html"),
      at("Menu-0123ABCD.html"),
      at("menu-0123abcd.html.txt"),
      at(".."),
      at("../" + good),
      at("sub/" + good),
      "..",
      good,
      "Brindlemoor/pages/" + good,
      at(good + "\0/x"s),
      dir(),
      "",
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    auto r = writer->Open(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "not_html: only pages Brindlemoor wrote can be opened");
  }
  // The writer creates its folders whenever it opens them; they are not there.
  EXPECT_FALSE(fs::exists(parent()));
  EXPECT_TRUE(opener.calls.empty());
}

TEST_F(PageWriter, OpensAPathThatCleansToAPage) {
  auto page = write();
  const std::string name = baseName(page);
  // A doubled slash, a "." and a ".." back through pages all clean to dir/name.
  for (const std::string& p : {dir() + "//" + name, dir() + "/./" + name, dir() + "/../pages/" + name}) {
    ASSERT_TRUE(writer->Open(p).has_value()) << p;
  }
  // The browser gets the clean path, never the spelling it was asked with.
  EXPECT_EQ(opener.calls, std::vector<std::string>(3, page));
}

TEST_F(PageWriter, ReportsABrowserThatDidNotOpen) {
  auto page = write();
  // The opener's error is wrapped as the cause; the outer text is all the caller sees.
  opener.failWith = Error(bm::code::unavailable, "no handler for text/html");
  auto r = writer->Open(page);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "open_failed: no browser opened the page");
}

// The 25 pages get real mtimes just after the clock's start, so by the clock they are slightly
// younger than the time advanced. At +119 s all are under 120 s and none goes. At +121 s, the
// clean before Latest sorts 26 pages newest first. Young (about 2 s old) at position 0 is kept by
// age, positions 1 to 18 by kKeepNewest, and positions 19 to 25, the seven oldest, are removed.
// Latest then makes 20.
TEST_F(PageWriter, KeepsPagesTwoMinutesThenTheNewestNineteen) {
  std::map<std::string, int64_t> mtimes;
  for (int i = 0; i < 25; ++i) {
    auto p = write("Page " + std::to_string(i));
    mtimes[baseName(p)] = manifest().at(baseName(p)).mtimeNs;
  }
  EXPECT_EQ(pages().size(), 25u);

  clock.advance(119 * kSecMs);
  auto young = write("Young");
  EXPECT_EQ(pages().size(), 26u) << "nothing under two minutes old goes";

  clock.advance(2 * kSecMs);
  auto latest = write("Latest");
  auto left = pages();
  ASSERT_EQ(left.size(), 20u);
  EXPECT_TRUE(left.contains(baseName(young)));
  EXPECT_TRUE(left.contains(baseName(latest)));
  // The seven removed are the oldest of the first 25.
  int64_t oldestKept = INT64_MAX, newestRemoved = INT64_MIN;
  for (const auto& [name, mtime] : mtimes) {
    if (left.contains(name)) {
      oldestKept = std::min(oldestKept, mtime);
    } else {
      newestRemoved = std::max(newestRemoved, mtime);
    }
  }
  // No removed page is newer than any kept one.
  EXPECT_LE(newestRemoved, oldestKept);
  Records m = manifest();
  EXPECT_EQ(m.size(), 20u);
  for (const auto& name : left) EXPECT_TRUE(m.contains(name)) << name;
}

// The edited page's size no longer matches its record, so clean drops the record without deleting
// the file. The stray page and notes.txt are 400 days old by mtime, but they have no record, so
// nothing deletes them.
TEST_F(PageWriter, RemovesPagesADayOldButNeverFilesItDoesNotOwn) {
  auto a = write("A");
  auto b = write("B");
  auto edited = write("Edited");
  writeFile(edited, kPage + "<!-- changed -->");
  writeFile(at("stray-0123abcd.html"), kPage);
  writeFile(at("notes.txt"), "keep");
  auto farPast = (realNowMs() - 400LL * 86'400 * kSecMs) * 1'000'000;
  ASSERT_TRUE(setMtimeNs(at("stray-0123abcd.html"), farPast).has_value());
  ASSERT_TRUE(setMtimeNs(at("notes.txt"), farPast).has_value());

  // Page a is still just under kMaxAgeNs, and with fewer than 19 records its position keeps it.
  // Two seconds later its age passes a day, and position no longer matters.
  clock.advance(24 * 3600 * kSecMs - kSecMs);
  write("Nearly");
  EXPECT_TRUE(fs::exists(a)) << "not yet a day old";

  clock.advance(2 * kSecMs);
  auto latest = write("Latest");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(edited)) << "a changed page is no longer the writer's to delete";
  EXPECT_TRUE(fs::exists(at("stray-0123abcd.html")));
  EXPECT_TRUE(fs::exists(at("notes.txt")));
  Records m = manifest();
  EXPECT_FALSE(m.contains(baseName(edited)));
  EXPECT_FALSE(m.contains(baseName(a)));
  EXPECT_TRUE(m.contains(baseName(latest)));
}

// Each row fails one step of either the page or the manifest's temporary file. Afterwards only the
// first page remains, and the manifest is byte for byte what it was.
TEST_F(PageWriter, AFailedWriteLeavesNoPageAndNoRecord) {
  const struct {
    const char* label;
    FileStep step;
    bool manifestFile;  // the fault hits the manifest's temporary file, else the page
    int err;
    std::string want;
  } cases[] = {
      {"page: disk full", FileStep::Write, false, ENOSPC, "the disk is full"},
      {"page: quota", FileStep::Write, false, EDQUOT, "the disk is full"},
      {"page: can't create", FileStep::Create, false, EACCES, "couldn't save the page in the temp folder"},
      {"page: close fails", FileStep::Close, false, EIO, "couldn't save the page in the temp folder"},
      {"manifest: disk full", FileStep::Write, true, ENOSPC, "the disk is full"},
      {"manifest: flush fails", FileStep::Flush, true, EIO, "couldn't save the page in the temp folder"},
      {"manifest: rename fails", FileStep::Rename, true, EIO, "couldn't save the page in the temp folder"},
  };
  auto first = write("First");
  const std::string manifestBefore = readFile(at(kManifestName));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    faults.hook = [&](FileStep step, std::string_view name) {
      // The manifest's temporary file is told apart from the page by the .manifest- prefix of its
      // name.
      bool isManifest = name.starts_with(".manifest-");
      return step == c.step && isManifest == c.manifestFile ? c.err : 0;
    };
    auto r = writer->Write("Second", kPage);
    faults.hook = nullptr;
    ASSERT_FALSE(r.has_value());
    // ENOSPC and EDQUOT are both expected to read as a full disk.
    EXPECT_EQ(r.error().text(), "write_failed: " + c.want);
    EXPECT_EQ(pages(), std::set<std::string>{baseName(first)});
    EXPECT_EQ(readFile(at(kManifestName)), manifestBefore);
  }
}

// Four threads write five pages each. Every call reloads the manifest under the writer's mutex, so
// all 20 records survive. Every page is under two minutes old, so clean removes none even though
// there are more than 19.
TEST_F(PageWriter, ConcurrentWritesAllKeepTheirRecords) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        auto r = writer->Write("Page " + std::to_string(t), kPage);
        EXPECT_TRUE(r.has_value()) << r.error().chain();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(pages().size(), 20u);
  EXPECT_EQ(manifest().size(), 20u);
}

// Links in the temporary folder are resolved and extra separators and "." are cleaned. A path that
// does not exist is cleaned lexically, and a relative one is anchored at the current folder.
TEST(PageDir, ResolvesTheTemporaryFolder) {
  TempDir tmp;
  const std::string real = fs::canonical(tmp.path()).string();
  fs::create_directory_symlink(real, tmp / "link");
  EXPECT_EQ(pageDirUnder(tmp / "link"), real + "/Brindlemoor/pages");
  EXPECT_EQ(pageDirUnder(tmp.path() + "//./"), real + "/Brindlemoor/pages");
  // Unresolvable: used as given, made absolute and clean.
  EXPECT_EQ(pageDirUnder("/no/such/./dir/"), "/no/such/dir/Brindlemoor/pages");
  EXPECT_EQ(pageDirUnder("no-such-dir"), fs::current_path().string() + "/no-such-dir/Brindlemoor/pages");
}

}  // namespace
}  // namespace bm::htmlfile
