#pragma once
// The one script the host injects into its own page. It publishes every bound
// method as an async function on window.brindlemoor, event subscription with
// on(name, callback), and the window functions under runtime. A per-run token
// lives only in the script's closure: a message without it is refused, so a
// frame that is not our top-level page cannot call the host.

#include <string>
#include <vector>

namespace bm::shell {

// The name of the page's message handler and of the drag-region property.
inline constexpr const char* kHandlerName = "bm";
inline constexpr const char* kDragProperty = "--bm-drag";

std::string bridgeScript(const std::string& token, const std::vector<std::string>& methods);

// The script that delivers one event to the page's subscribers. Values are
// JSON-encoded, never spliced in as code.
std::string emitScript(const std::string& token, const std::string& name, const std::string& valuesJson);

}  // namespace bm::shell
