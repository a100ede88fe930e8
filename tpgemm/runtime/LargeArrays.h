// Memory of the runtime's large arrays. A block of at least one huge page (2 MiB) starts on a
// huge-page boundary, takes whole huge pages, and is advised for transparent huge pages, so that
// first touching it costs one fault per 2 MiB instead of one per 4 KiB. Where the kernel refuses the
// advice, or the aligned allocation fails, the block is plain memory. Smaller blocks are plain
// malloc blocks.
#pragma once

#include <cstddef>

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// The advice call (madvise); a parameter so that a kernel refusing the advice can be stood in for.
using AdviseFunction = int (*)(void *, std::size_t, int);

// bytes of memory, or null when there is none; free it with freeLargeArray.
void *allocateLargeArray(std::size_t bytes);
void *allocateLargeArray(std::size_t bytes, AdviseFunction advise);
void freeLargeArray(void *block);
