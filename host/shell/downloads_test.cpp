/*
 * Checks the download helpers: readableName and downloadName against tables of input and expected
 * output, and placeFile and downloadFolder in a real temporary folder through the system seams,
 * with one seam swapped where a test needs a race or a failing move. The Placement fixture points
 * the desktop's folder at tmp/Downloads, makes that folder in SetUp, and lists its entries sorted,
 * so a test can compare the folder's whole contents.
 */
#include "shell/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/utf8.h"
#include "testing/temp_dir.h"

namespace bm::shell {
namespace {

using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;

// Joins n copies of s; an n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ReadableName, KeepsTheTitleReadableAndSafe) {
  struct Case {
    std::string title;
    std::string name;
  };
  // The expectations also show dots and spaces dropped from the end: "name. . ." becomes "name",
  // and "./.." has its slash turned into a dash and its dots lost on both sides, leaving "-". The
  // last case is 81 characters; cut to 80 it ends in a space, which is then dropped, leaving 79
  // a's. The two-byte é keeps all 80 characters (160 bytes).
  const Case cases[] = {
      {"Market report — Leeds", "Market report — Leeds"},
      {"  Leeds / Bradford  ", "Leeds - Bradford"},
      {"Q1\tsummary\r\nfinal", "Q1 summary final"},
      {"a\xc2\x85" "b", "a b"},  // a control outside ASCII
      {"...hidden", "hidden"},
      {"name. . .", "name"},
      {"", "report"},
      {" \t ", "report"},
      {"./..", "-"},
      {repeat("é", 100), repeat("é", 80)},
      // 80 characters of a three-byte script would pass the byte room left
      // for a copy number and an extension.
      {repeat("日", 100), repeat("日", 66)},
      {repeat("a", 79) + " b", repeat("a", 79)},
  };
  for (const auto& c : cases) EXPECT_EQ(readableName(c.title, "report"), c.name) << c.title;

  // Input that isn't valid UTF-8 must still come out valid and keep its readable middle; what
  // becomes of the broken bytes is not pinned down.
  std::string broken = readableName("\xff\xfe bad \xc3", "report");
  EXPECT_TRUE(isValidUtf8(broken)) << broken;
  EXPECT_NE(broken.find(" bad"), std::string::npos) << broken;
}

TEST(DownloadName, KeepsTheLastPartAndItsExtension) {
  struct Case {
    const char* suggested;
    const char* stem;
    const char* ext;
  };
  // Only the last dot splits off an extension ("archive.tar.gz"). A name that is only a dot and an
  // extension becomes a stem, a trailing dot gives no extension, an empty last part falls back to
  // "download", and "report.pdf?x=1" is expected to keep no extension.
  const Case cases[] = {
      {"backup.json", "backup", ".json"},
      {"../../escape/backup.json", "backup", ".json"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {".json", "json", ""},
      {"", "download", ""},
      {"dir/", "download", ""},
      {"report.pdf?x=1", "report.pdf?x=1", ""},
      {"notes.", "notes", ""},
  };
  for (const auto& c : cases) {
    FileName n = downloadName(c.suggested);
    EXPECT_EQ(n.stem, c.stem) << c.suggested;
    EXPECT_EQ(n.ext, c.ext) << c.suggested;
  }
}

struct Placement : ::testing::Test {
  TempDir tmp;
  std::string folder = tmp / "Downloads";
  // Built from the fixture's own members, so it relies on tmp and folder being declared, and so
  // initialised, before it. The lambda reads folder through this on every call.
  DownloadSeams seams = [this] {
    DownloadSeams s = systemDownloadSeams();
    s.userFolder = [this] { return folder; };
    return s;
  }();

  void SetUp() override { std::filesystem::create_directory(folder); }

  // A finished file under a hidden name, as a download or a print leaves it.
  std::string temp(std::string_view content) {
    // The name is always the same, so each call replaces the previous temporary file.
    writeFile(folder + "/.part", content);
    return ".part";
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Placement, TakesTheNextFreeNameAndReplacesNothing) {
  // With the plain name and copy 1 both taken, the third file lands at copy 2, and both earlier
  // files keep their content.
  writeFile(folder + "/report.pdf", "first");
  writeFile(folder + "/report (1).pdf", "second");
  auto placed = placeFile(folder, temp("third"), {"report", ".pdf"}, seams);
  ASSERT_TRUE(placed) << placed.error().chain();
  EXPECT_EQ(*placed, folder + "/report (2).pdf");
  EXPECT_EQ(readFile(folder + "/report.pdf"), "first");
  EXPECT_EQ(readFile(folder + "/report (1).pdf"), "second");
  EXPECT_EQ(readFile(*placed), "third");
  EXPECT_EQ(files(), (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report.pdf"}));
}

TEST_F(Placement, ADanglingLinkHoldsItsName) {
  // The link's target does not exist, yet the name still counts as taken, and nothing is written
  // through the link.
  std::filesystem::create_symlink(tmp / "nowhere", folder + "/report.pdf");
  auto placed = placeFile(folder, temp("x"), {"report", ".pdf"}, seams);
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, folder + "/report (1).pdf");
  EXPECT_FALSE(std::filesystem::exists(tmp / "nowhere"));
}

TEST_F(Placement, AFileThatAppearsJustBeforeTheMoveIsKept) {
  // Only the first rename is raced: the name is filled just before the real no-replace rename,
  // which then fails with EEXIST, and placeFile moves on to copy 1.
  int moves = 0;
  seams.renameNoReplace = [&](int dirFd, const std::string& from, const std::string& to) {
    // Someone else takes the name between the check and the move, once.
    if (moves++ == 0) writeFile(folder + "/" + to, "theirs");
    return renameNoReplace(dirFd, from, to);
  };
  auto placed = placeFile(folder, temp("ours"), {"report", ".pdf"}, seams);
  ASSERT_TRUE(placed) << placed.error().chain();
  EXPECT_EQ(*placed, folder + "/report (1).pdf");
  EXPECT_EQ(readFile(folder + "/report.pdf"), "theirs");
  EXPECT_EQ(readFile(*placed), "ours");
}

TEST_F(Placement, AFailedMoveSaysWhyAndLeavesTheTempFile) {
  // Any failure other than EEXIST ends placement with that errno and leaves .part as the only
  // file. Each pass starts from a fresh .part.
  for (int err : {ENOSPC, EDQUOT, EACCES}) {
    seams.renameNoReplace = [err](int, const std::string&, const std::string&) { return err; };
    auto placed = placeFile(folder, temp("x"), {"report", ".pdf"}, seams);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().sysErrno, err);
    EXPECT_EQ(files(), (std::vector<std::string>{".part"}));
  }
}

TEST(DownloadFolder, TheDesktopsChoiceElseDownloadsInHome) {
  TempDir tmp;
  struct Case {
    std::string user;  // the desktop's folder, "" for none
    std::string expected;
  };
  const Case cases[] = {
      {tmp / "mine/saved", tmp / "mine/saved"},
      {"", tmp / "Downloads"},
  };
  for (const auto& c : cases) {
    DownloadSeams seams = systemDownloadSeams();
    seams.userFolder = [&] { return c.user; };
    seams.homeFolder = [&] { return tmp.path(); };
    auto folder = downloadFolder(seams);
    ASSERT_TRUE(folder) << folder.error().chain();
    EXPECT_EQ(*folder, c.expected);
    struct stat st {};
    ASSERT_EQ(stat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "a folder made here is the owner's alone";
  }

  // With neither folder named there is nowhere to go. A path that names a regular file fails with
  // ENOTDIR.
  DownloadSeams none = systemDownloadSeams();
  none.userFolder = [] { return std::string(); };
  none.homeFolder = [] { return std::string(); };
  EXPECT_FALSE(downloadFolder(none));

  writeFile(tmp / "file", "");
  DownloadSeams notAFolder = systemDownloadSeams();
  notAFolder.userFolder = [&] { return tmp / "file"; };
  auto refused = downloadFolder(notAFolder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().sysErrno, ENOTDIR);
}

}  // namespace
}  // namespace bm::shell
