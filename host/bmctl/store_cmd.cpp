#include "bmctl/commands.h"
namespace bm::bmctl {
int storeCommand(const Args&) { return printError("unavailable: not built yet"); }
}  // namespace bm::bmctl
