#pragma once
// The interface's built files, compiled into the program as a GResource
// bundle and looked up by request path.

#include <optional>
#include <string>
#include <string_view>

namespace bm::shell {

inline constexpr std::string_view kAssetPrefix = "/com/brindlemoor/frontend";

// The resource path for a request path, or nullopt for a path that tries to
// leave the asset root. "/" is the index page.
std::optional<std::string> assetPath(std::string_view requestPath);

// True when the bundle has an index page (start-up refuses to run without).
bool hasAssetRoot();

}  // namespace bm::shell
