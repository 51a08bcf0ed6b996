/*
 * Maps a request path into the GResource namespace under kAssetPrefix. Relative paths,
 * backslashes, NUL bytes and empty, "." or ".." segments are refused.
 */
#include "shell/assets.h"

#include <gio/gio.h>

namespace bm::shell {

std::optional<std::string> assetPath(std::string_view p) {
  if (p.empty() || p == "/") p = "/index.html";
  if (p.front() != '/') return std::nullopt;
  if (p.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return std::nullopt;
  // Segment by segment: "." and ".." and empty segments have no place here.
  for (size_t start = 1; start <= p.size();) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view seg = p.substr(start, end - start);
    // A trailing slash leaves an empty last segment, so "/assets/" is refused.
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(kAssetPrefix) + std::string(p);
}

bool hasAssetRoot() {
  auto path = assetPath("/");
  // assetPath("/") always yields the index path, so the dereference has a value.
  return g_resources_get_info(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

}  // namespace bm::shell
