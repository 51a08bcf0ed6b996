#pragma once
// Where the main window opens, and what is remembered of it in window.json
// when it closes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bm::placement {

// The record in window.json, in logical pixels. W and H are the normal (not
// maximised) size.
struct Bounds {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Maximised = false;
  bool operator==(const Bounds&) const = default;
};

// One screen as the shell lists it, logical size.
struct Screen {
  bool current = false;
  bool primary = false;
  int width = 0, height = 0;
};

// Smallest record that is restored; anything smaller is treated as absent.
inline constexpr int kMinW = 600;
inline constexpr int kMinH = 400;
// Larger window.json files are not read at all.
inline constexpr size_t kMaxFileBytes = 64 * 1024;

bool isUsable(const Bounds& b);

// The size of the screen the window opens on; 1920 x 1080 when the screens
// cannot be listed (nullopt) or none of them qualifies.
std::pair<int, int> screenSize(const std::optional<std::vector<Screen>>& screens);

// The usable record in the file at path, or nullopt. A record is usable when
// the file is a regular file (a link is not followed) of at most kMaxFileBytes
// holding a JSON object with all five keys: integer X, Y, W, H (within int)
// and boolean Maximised, and W >= kMinW, H >= kMinH. A missing key or a key
// of another type makes the whole record unusable (the default placement is
// harmless; guessing a missing coordinate is not worth it). Unknown keys are
// ignored. Never throws.
std::optional<Bounds> readBounds(const std::string& path);

// What start-up does to the window: set the size, then move it to position
// if there is one, else centre it, then maximise if asked.
struct Placement {
  int w = 0, h = 0;
  std::optional<std::pair<int, int>> position;
  bool centre = false;
  bool maximise = false;
  bool operator==(const Placement&) const = default;
};

// A usable saved record that fits the screen (up to 16 px over, the width of
// invisible borders) is restored as saved; its position is deliberately not
// checked against the screens. Otherwise the default placement: 88% of the
// screen, at least 1100 x 720 where the screen allows, centred.
Placement initialPlacement(const std::optional<Bounds>& saved, int screenW, int screenH);

// The default placement as a record: its size, and the position centring
// gives it on a screen of that size.
Bounds defaultBounds(int screenW, int screenH);

// The record to save on close. A maximised or minimised window's live
// geometry is not its normal geometry, so the previous usable record's is
// kept. A window maximised without one gets `fallback` (the default
// placement's record), so that the next start can open it maximised again;
// a minimised one gets zeros, which the next start ignores.
Bounds closingBounds(bool maximised, bool minimised, int x, int y, int w, int h,
                     const std::optional<Bounds>& previous, const Bounds& fallback);

// Writes the record over the file at path. Only geometry is stored, so a
// plain write (not an atomic one) is enough: a torn file reads as unusable
// and yields the default placement. Failures are ignored.
void writeBounds(const std::string& path, const Bounds& b);

// The JSON text writeBounds stores.
std::string encodeBounds(const Bounds& b);

}  // namespace bm::placement
