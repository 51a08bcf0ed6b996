#include "bmctl/commands.h"
namespace bm::bmctl {
int pageCommand(const Args&) { return printError("unavailable: not built yet"); }
}  // namespace bm::bmctl
