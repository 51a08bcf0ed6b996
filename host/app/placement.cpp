/*
 * Keeps the window's geometry between runs as a small JSON object of X, Y, W, H and Maximised. At
 * start-up, readBounds loads and checks the saved file and screenSize picks a screen size.
 * initialPlacement then uses the saved geometry if it still fits that screen, or else a default
 * size from defaultBounds. At close, closingBounds chooses what to keep and writeBounds stores it.
 * A file that can't be read, parsed or used, or a failed write, is silently ignored.
 */
#include "app/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "base/json.h"

namespace bm::placement {
namespace {

constexpr int kDefaultW = 1920;
constexpr int kDefaultH = 1080;
// A saved size may exceed the screen by up to this many pixels and still be used.
constexpr int kSlack = 16;
constexpr int kDefaultMinW = 1100;
constexpr int kDefaultMinH = 720;

// Only integer JSON numbers that fit an int count; a float, text or out-of-range value reads as
// absent. Unsigned values are checked on their own because they can exceed the int64_t range.
std::optional<int> intMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > uint64_t(INT_MAX)) return std::nullopt;
    return static_cast<int>(v);
  }
  auto v = it->get<int64_t>();
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

// Reads at most limit bytes of a regular file, refusing links and anything
// larger. O_NONBLOCK keeps a FIFO planted under the name from hanging start-up.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    char buf[8192];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // End of file: only now is the text returned, so a file of exactly limit bytes is accepted.
      if (n == 0) {
        out = std::move(data);
        break;
      }
      data.append(buf, static_cast<size_t>(n));
      // Passing the limit, like a read error above, leaves out empty, so the whole file is
      // refused.
      if (data.size() > limit) break;
    }
  }
  close(fd);
  return out;
}

int defaultSide(int screen, int floor) {
  // Takes 88% of the screen, computed in 64 bits so the product can't overflow. Below the floor
  // the floor is used, unless the screen itself is smaller: a 1920 screen gives 1689, 1200 with
  // floor 1100 gives 1100, and 1000 gives 1000.
  int64_t side = int64_t(screen) * 88 / 100;
  if (side < floor) return screen < floor ? screen : floor;
  return static_cast<int>(side);
}

}  // namespace

bool isUsable(const Bounds& b) { return b.W >= kMinW && b.H >= kMinH; }

std::pair<int, int> screenSize(const std::optional<std::vector<Screen>>& screens) {
  int w = kDefaultW, h = kDefaultH;
  if (!screens) return {w, h};
  for (const auto& s : *screens) {
    // A current screen wins and ends the search. Until one is found, a primary screen is taken
    // only while the size is still the default. Screens reporting no size are skipped.
    bool considered = s.current || (s.primary && w == kDefaultW && h == kDefaultH);
    if (considered && s.width > 0 && s.height > 0) {
      w = s.width;
      h = s.height;
    }
    if (s.current) break;
  }
  return {w, h};
}

std::optional<Bounds> readBounds(const std::string& path) {
  auto text = readSmallFile(path, kMaxFileBytes);
  if (!text) return std::nullopt;
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return std::nullopt;
  auto x = intMember(*j, "X"), y = intMember(*j, "Y"), w = intMember(*j, "W"), h = intMember(*j, "H");
  auto m = j->find("Maximised");
  // All five members must be present with the right types, and the size must be usable.
  if (!x || !y || !w || !h || m == j->end() || !m->is_boolean()) return std::nullopt;
  Bounds b{*x, *y, *w, *h, m->get<bool>()};
  if (!isUsable(b)) return std::nullopt;
  return b;
}

Placement initialPlacement(const std::optional<Bounds>& saved, int screenW, int screenH) {
  // Saved geometry is kept only if it is usable and no larger than the screen plus kSlack;
  // otherwise the default size is used with no position.
  if (saved && isUsable(*saved) && int64_t(saved->W) <= int64_t(screenW) + kSlack &&
      int64_t(saved->H) <= int64_t(screenH) + kSlack)
    return {saved->W, saved->H, std::pair{saved->X, saved->Y}, false, saved->Maximised};
  Bounds d = defaultBounds(screenW, screenH);
  return {d.W, d.H, std::nullopt, true, false};
}

Bounds defaultBounds(int screenW, int screenH) {
  int w = defaultSide(screenW, kDefaultMinW), h = defaultSide(screenH, kDefaultMinH);
  // Centred: for a 1920×1080 screen the size is 1689×950 and the corner is (115, 65).
  return {(screenW - w) / 2, (screenH - h) / 2, w, h, false};
}

Bounds closingBounds(bool maximised, bool minimised, int x, int y, int w, int h,
                     const std::optional<Bounds>& previous, const Bounds& fallback) {
  Bounds b;
  // A normal window saves where it is. For a maximised or minimised window the current size isn't
  // its restore size, so the previous usable bounds are kept, or the fallback for a maximised
  // window. A minimised window with neither keeps a default Bounds.
  if (!maximised && !minimised) {
    b = {x, y, w, h, false};
  } else if (previous && isUsable(*previous)) {
    b = *previous;
  } else if (maximised) {
    b = fallback;
  }
  b.Maximised = maximised;
  return b;
}

std::string encodeBounds(const Bounds& b) {
  OrderedJson j;
  j["X"] = b.X;
  j["Y"] = b.Y;
  j["W"] = b.W;
  j["H"] = b.H;
  j["Maximised"] = b.Maximised;
  return dumpJson(j);
}

void writeBounds(const std::string& path, const Bounds& b) {
  std::string text = encodeBounds(b);
  // 0644 is enough: the file holds nothing but geometry, and it sits in the
  // private data folder anyway.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  // Opened with O_NOFOLLOW, so a link in place of the file is refused; when opening fails nothing
  // is written.
  if (fd < 0) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Retries after an interrupt and continues after a short write; any other error, or a write of
    // zero, stops and leaves the file partly written.
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace bm::placement
