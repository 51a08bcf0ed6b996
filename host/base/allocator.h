#pragma once

namespace bm {

// Keeps freed memory in the heap instead of handing each large block back to
// the system. A 64 MiB save touches several document-sized buffers; fresh
// pages from the system cost more than the sealing and the disk together on
// a virtual machine, so reusing them is what keeps large saves fast. The
// price is that the process keeps its high-water mark after a large save.
// Call once at the start of main.
void tuneAllocatorForLargeDocuments();

}  // namespace bm
