/*
 * Maps workspace ids to file bases and back, and parses archive names. fileBase keeps a plain
 * lower-case name and hex-encodes anything else behind "x-". idOf reverses this only for bases
 * that encode back identically. parseArchive splits "<base>.<tag>.<stamp>.json" and checks each
 * part.
 */
#include "store/names.h"

#include <charconv>

#include "base/utf8.h"

namespace bm::store {
namespace {

// Only lower-case letters, digits, '_' and '-' are allowed, in 1 to 100 bytes; a plain base never
// holds a dot.
bool plainName(std::string_view s) {
  if (s.empty() || s.size() > 100) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool reservedDevice(std::string_view id) {
  if (id == "con" || id == "prn" || id == "aux" || id == "nul") return true;
  // Only digits 1 to 9 make a reserved name, so "com0" stays plain.
  if (id.size() == 4 && (id.starts_with("com") || id.starts_with("lpt")))
    return id[3] >= '1' && id[3] <= '9';
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Result<std::string> fileBase(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes)
    return fail(code::invalid, "a workspace id is 1 to 200 characters");
  // Ids that start with "x-" are always hex-encoded, so a plain base can never look like an
  // encoded one.
  if (plainName(id) && !reservedDevice(id) && !id.starts_with("x-")) return std::string(id);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string base = "x-";
  // Each byte becomes two lower-case hex digits, so "a.b" gives "x-612e62".
  for (unsigned char c : id) {
    base += kHex[c >> 4];
    base += kHex[c & 15];
  }
  // An n-byte id encodes to 2 + 2n bytes. 107 bytes give 216, within the 217 allowed, while 108
  // give 218 and are refused.
  if (base.size() > kMaxBaseBytes)
    return fail(code::invalid, "a workspace id this long can't be stored as a file name");
  return base;
}

std::optional<std::string> idOf(std::string_view base) {
  std::string id;
  if (base.starts_with("x-")) {
    std::string_view hex = base.substr(2);
    if (hex.empty() || hex.size() % 2) return std::nullopt;
    for (size_t i = 0; i < hex.size(); i += 2) {
      int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      id += static_cast<char>(hi << 4 | lo);
    }
    // Ids come from the interface as text; bytes that are not UTF-8 could
    // not be named by it, and would not survive the trip through JSON.
    if (!isValidUtf8(id)) return std::nullopt;
  } else if (plainName(base)) {
    id = base;
  } else {
    return std::nullopt;
  }
  // Only a base that the id maps back to is the id's file: "x-616263" would
  // otherwise list as "abc", which reads "abc.json".
  auto back = fileBase(id);
  if (!back || *back != base) return std::nullopt;
  return id;
}

bool validTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 40) return false;
  for (char c : tag) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool isDeletedTag(std::string_view tag) { return tag == "deleted" || tag.starts_with("deleted-"); }

std::optional<ArchiveName> parseArchive(std::string_view name) {
  if (!name.ends_with(".json")) return std::nullopt;
  // The set is given length 3 so that its NUL is searched for along with both slashes.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - 5);
  auto d1 = stem.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = stem.find('.', d1 + 1);
  // The stem must hold exactly two dots, splitting it into base, tag and stamp.
  if (d2 == std::string_view::npos || stem.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
  ArchiveName a;
  std::string_view base = stem.substr(0, d1);
  std::string_view tag = stem.substr(d1 + 1, d2 - d1 - 1);
  std::string_view stamp = stem.substr(d2 + 1);
  if (!validTag(tag) || stamp.empty()) return std::nullopt;
  const char* first = stamp.data();
  const char* last = stamp.data() + stamp.size();
  // A leading '+' is refused, while from_chars accepts '-', so a stamp like -5 parses. An
  // out-of-range stamp or trailing characters fail the check below.
  if (*first == '+') return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, a.stamp);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  // The base must be one idOf accepts, so an archive never names a base the store couldn't have
  // written.
  if (!idOf(base)) return std::nullopt;
  a.base = base;
  a.tag = tag;
  return a;
}

std::string archiveFileName(std::string_view base, std::string_view tag, int64_t stamp) {
  return std::string(base) + "." + std::string(tag) + "." + std::to_string(stamp) + ".json";
}

}  // namespace bm::store
