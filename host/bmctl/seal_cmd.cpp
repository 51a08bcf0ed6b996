#include "bmctl/commands.h"
namespace bm::bmctl {
int sealCommand(const Args&, bool) { return printError("unavailable: not built yet"); }
}  // namespace bm::bmctl
