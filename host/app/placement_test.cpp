/*
 * Tests the window placement rules against worked screen sizes: the default size and centre, when
 * a saved record is restored, which listed screen sets the size, what is saved on close, and how
 * window.json is read and written. Reading and writing go through real files in a fresh temporary
 * directory per case, so a file left by one case never reaches another.
 */
#include "app/placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace bm::placement {
namespace {

using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;
namespace fs = std::filesystem;

using XY = std::pair<int, int>;

// The expected placement when nothing is restored: the window is sized, then centred, and never
// maximised.
Placement centred(int w, int h) { return {w, h, std::nullopt, true, false}; }
// The expected placement of a restored record: size and position exactly as saved, not centred,
// and maximised only when the record says so.
Placement restored(int w, int h, int x, int y, bool max) { return {w, h, XY{x, y}, false, max}; }

TEST(InitialPlacement, DefaultIs88PercentFlooredAndCentred) {
  struct Case {
    int sw, sh, w, h;
    int x, y;  // where centring puts it, as the record of the default placement says
  };
  // Worked: 1920 x 1080 gives 1689.6 x 950.4, floored to 1689 x 950, then centred at (115, 65) by
  // halving the 231 and 130 px left over and flooring. On 1280 x 720 the 88% height of 633 is
  // raised to the 720 minimum, which the screen just allows, so y is 0. On 1024 x 768 the 1100
  // minimum width is capped at the screen's 1024.
  const Case cases[] = {
      {1920, 1080, 1689, 950, 115, 65},
      {1280, 720, 1126, 720, 77, 0},
      {1024, 768, 1024, 720, 0, 24},
      {800, 600, 800, 600, 0, 0},
      {3840, 2160, 3379, 1900, 230, 130},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initialPlacement(std::nullopt, c.sw, c.sh), centred(c.w, c.h)) << c.sw << "x" << c.sh;
    EXPECT_EQ(defaultBounds(c.sw, c.sh), (Bounds{c.x, c.y, c.w, c.h, false})) << c.sw << "x" << c.sh;
  }
}

TEST(InitialPlacement, SavedRecordMustFitTheScreenWithSlack) {
  struct Case {
    Bounds saved;
    bool restoredAsSaved;
  };
  // With 16 px of slack a 1920 x 1080 screen accepts up to 1936 x 1096. One pixel over in either
  // direction, or a width of 2000, falls back to the default, and the maximised flag plays no part
  // in the fit.
  const Case cases[] = {
      {{10, 20, 2000, 1000, false}, false},
      {{10, 20, 1930, 1090, false}, true},
      {{10, 20, 1936, 1096, true}, true},
      {{10, 20, 1937, 1096, false}, false},
      {{10, 20, 1936, 1097, false}, false},
      // The position is taken as it is, even far off every screen.
      {{-5000, 9000, 1200, 800, true}, true},
      // Too small to be usable, even though it fits.
      {{10, 20, 599, 800, false}, false},
      {{10, 20, 800, 399, false}, false},
  };
  for (const auto& c : cases) {
    const auto& b = c.saved;
    // Every refused record yields the 1920 x 1080 default worked out in the test above.
    auto want = c.restoredAsSaved ? restored(b.W, b.H, b.X, b.Y, b.Maximised) : centred(1689, 950);
    EXPECT_EQ(initialPlacement(b, 1920, 1080), want) << b.W << "x" << b.H;
  }
}

TEST(ScreenSize, CurrentWinsPrimaryOnlyWhileDefault) {
  using List = std::vector<Screen>;
  struct Case {
    const char* name;
    std::optional<List> screens;
    int w, h;
  };
  // A current screen ends the walk at once, even when its size is zero; that size is then ignored.
  // A primary screen is taken only while no size has been chosen, so a later current screen still
  // replaces it. In these cases a size with a zero or negative side is never taken.
  const Case cases[] = {
      {"unreadable list", std::nullopt, 1920, 1080},
      {"empty list", List{}, 1920, 1080},
      {"current only", List{{true, false, 2560, 1440}}, 2560, 1440},
      {"primary then current", List{{false, true, 1280, 1024}, {true, false, 2560, 1440}}, 2560, 1440},
      {"current then primary", List{{true, false, 2560, 1440}, {false, true, 1280, 1024}}, 2560, 1440},
      {"primary without current", List{{false, false, 800, 600}, {false, true, 1280, 1024}}, 1280, 1024},
      {"second primary ignored once sized",
       List{{false, true, 1280, 1024}, {false, true, 1600, 900}}, 1280, 1024},
      {"zero-size current keeps primary", List{{false, true, 1280, 1024}, {true, false, 0, 1440}}, 1280, 1024},
      {"zero-size current stops the walk", List{{true, false, 2560, 0}, {false, true, 1280, 1024}}, 1920, 1080},
      {"negative primary ignored", List{{false, true, -1280, 1024}}, 1920, 1080},
      {"neither current nor primary", List{{false, false, 1280, 1024}}, 1920, 1080},
  };
  for (const auto& c : cases) EXPECT_EQ(screenSize(c.screens), XY(c.w, c.h)) << c.name;
}

TEST(ClosingBounds, LiveGeometryOnlyForANormalWindow) {
  // prev is usable, so a maximised or minimised close keeps its geometry. The live 5, 6, 1000 x
  // 700 passed to every case is saved only for a normal window.
  const Bounds prev{100, 50, 1200, 800, false};
  // The default placement's record for 1920 x 1080, at (115, 65) and 1689 x 950. The maximised
  // cases without a usable record expect it.
  const Bounds fallback = defaultBounds(1920, 1080);
  struct Case {
    const char* name;
    bool maximised, minimised;
    std::optional<Bounds> previous;
    Bounds want;
  };
  // A minimised close keeps the previous geometry but saves Maximised as false, even when the
  // previous record had it set.
  const Case cases[] = {
      {"normal", false, false, prev, {5, 6, 1000, 700, false}},
      {"normal, no record", false, false, std::nullopt, {5, 6, 1000, 700, false}},
      {"maximised", true, false, prev, {100, 50, 1200, 800, true}},
      // The next start needs a usable record to open maximised again.
      {"maximised, no record", true, false, std::nullopt, {115, 65, 1689, 950, true}},
      {"maximised, unusable record", true, false, Bounds{1, 2, 599, 800, false}, {115, 65, 1689, 950, true}},
      {"minimised", false, true, prev, {100, 50, 1200, 800, false}},
      {"minimised from maximised record", false, true, Bounds{100, 50, 1200, 800, true},
       {100, 50, 1200, 800, false}},
      {"minimised, no record", false, true, std::nullopt, {0, 0, 0, 0, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(closingBounds(c.maximised, c.minimised, 5, 6, 1000, 700, c.previous, fallback), c.want) << c.name;
}

TEST(ClosingBounds, MaximisedInTheFirstSessionOpensMaximisedNextTime) {
  TempDir tmp;
  std::string path = tmp / "window.json";
  // A first session closed maximised has no previous record, so the fallback is stored with
  // Maximised set. At 1689 x 950 it is over the 600 x 400 minimum, so it is usable on the next
  // read.
  writeBounds(path, closingBounds(true, false, 0, 0, 1920, 1080, std::nullopt, defaultBounds(1920, 1080)));
  // The record is restored rather than centred, because 1689 x 950 fits 1920 x 1080, so the window
  // opens maximised over its default size.
  EXPECT_EQ(initialPlacement(readBounds(path), 1920, 1080), restored(1689, 950, 115, 65, true));
}

TEST(ReadBounds, OnlyACompleteWellTypedRecordIsUsable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<Bounds> want;
  };
  // 2147483648 is one past the largest int and is refused, as is a number too large even for a
  // 64-bit integer. The deep-nesting case must come back nullopt without throwing. The last case
  // is a valid record padded past the 64 KiB cap with trailing spaces, so it is refused on size
  // alone.
  const Case cases[] = {
      {"plain", R"({"X":10,"Y":-20,"W":1200,"H":800,"Maximised":true})", Bounds{10, -20, 1200, 800, true}},
      {"smallest usable", R"({"X":0,"Y":0,"W":600,"H":400,"Maximised":false})", Bounds{0, 0, 600, 400, false}},
      {"extra key and spacing", " {\"Maximised\":false,\"H\":800,\"W\":1200,\"Y\":2,\"X\":1,\"Z\":[1]}\n",
       Bounds{1, 2, 1200, 800, false}},
      {"599 wide", R"({"X":0,"Y":0,"W":599,"H":800,"Maximised":false})", std::nullopt},
      {"399 high", R"({"X":0,"Y":0,"W":800,"H":399,"Maximised":false})", std::nullopt},
      {"truncated", R"({"X":10,"Y":20,"W":1200,"H":800,"Maxi)", std::nullopt},
      {"garbage", "\x01\xff not json", std::nullopt},
      {"empty", "", std::nullopt},
      {"array", R"([10,20,1200,800,false])", std::nullopt},
      {"null", "null", std::nullopt},
      {"missing X", R"({"Y":20,"W":1200,"H":800,"Maximised":false})", std::nullopt},
      {"missing Maximised", R"({"X":10,"Y":20,"W":1200,"H":800})", std::nullopt},
      {"lower-case keys", R"({"x":10,"y":20,"w":1200,"h":800,"maximised":false})", std::nullopt},
      {"fractional W", R"({"X":10,"Y":20,"W":1200.5,"H":800,"Maximised":false})", std::nullopt},
      {"W as text", R"({"X":10,"Y":20,"W":"1200","H":800,"Maximised":false})", std::nullopt},
      {"X beyond int", R"({"X":2147483648,"Y":20,"W":1200,"H":800,"Maximised":false})", std::nullopt},
      {"W beyond int64", R"({"X":1,"Y":20,"W":99999999999999999999,"H":800,"Maximised":false})", std::nullopt},
      {"Maximised as number", R"({"X":10,"Y":20,"W":1200,"H":800,"Maximised":1})", std::nullopt},
      {"deep nesting", std::string(60000, '['), std::nullopt},
      {"valid but over 64 KiB", R"({"X":1,"Y":2,"W":1200,"H":800,"Maximised":false})" + std::string(70000, ' '),
       std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    writeFile(tmp / "window.json", c.text);
    EXPECT_EQ(readBounds(tmp / "window.json"), c.want) << c.name;
  }
}

TEST(ReadBounds, NothingReadableAtThePath) {
  TempDir tmp;
  EXPECT_EQ(readBounds(tmp / "missing.json"), std::nullopt);
  // A directory, a FIFO and a symlink to a valid record each stand at the path, and each must give
  // nullopt. The symlink fails because links are not followed, even to a usable file.
  fs::create_directory(tmp / "dir.json");
  EXPECT_EQ(readBounds(tmp / "dir.json"), std::nullopt);
  ASSERT_EQ(mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(readBounds(tmp / "fifo.json"), std::nullopt);  // returns instead of waiting for a writer
  writeBounds(tmp / "real.json", {1, 2, 1200, 800, false});
  fs::create_symlink(tmp / "real.json", tmp / "link.json");
  EXPECT_EQ(readBounds(tmp / "link.json"), std::nullopt);
}

TEST(WriteBounds, RoundTripsWithTheFixedKeys) {
  const Bounds cases[] = {
      {10, -20, 1200, 800, false},
      {-1920, 0, 1936, 1096, true},
  };
  // The second record has a negative X and the edge size 1936 x 1096. It must come back exactly as
  // written.
  for (const auto& b : cases) {
    TempDir tmp;
    std::string path = tmp / "window.json";
    // A longer earlier file must not leave a tail behind.
    writeFile(path, std::string(500, ' ') + "garbage");
    writeBounds(path, b);
    EXPECT_EQ(readBounds(path), b);
  }
  // The stored text has a fixed key order and no spaces, so its exact bytes can be compared.
  EXPECT_EQ(encodeBounds({1, 2, 1200, 800, true}), R"({"X":1,"Y":2,"W":1200,"H":800,"Maximised":true})");
}

TEST(WriteBounds, OrdinaryFileAndFailuresIgnored) {
  // With umask 0 nothing narrows the mode writeBounds creates the file with, so 0644 can be
  // checked exactly.
  mode_t old = umask(0);
  TempDir tmp;
  std::string path = tmp / "window.json";
  writeBounds(path, {1, 2, 1200, 800, false});
  // The umask is restored before any ASSERT can return early from the test.
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Nowhere to write: nothing happens, nothing is thrown.
  writeBounds(tmp / "missing/window.json", {1, 2, 1200, 800, false});
  // The missing parent directory is not created either.
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  // A link planted under the name is not followed.
  writeFile(tmp / "target", "keep");
  fs::create_symlink(tmp / "target", tmp / "linked.json");
  writeBounds(tmp / "linked.json", {1, 2, 1200, 800, false});
  EXPECT_EQ(readFile(tmp / "target"), "keep");
}

}  // namespace
}  // namespace bm::placement
