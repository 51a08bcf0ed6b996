#include "base/allocator.h"

#include <malloc.h>

namespace bm {

void tuneAllocatorForLargeDocuments() {
  // Blocks up to 256 MiB come from the heap (and go back to it), and the heap
  // is only trimmed when more than 512 MiB lie free at its top.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace bm
