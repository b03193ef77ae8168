// Linux: transparent huge pages for the aligned inside of the buffer.

#include "net/large_buffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace net::sys {

void preferLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    std::uintptr_t last = (begin + size) & ~(HUGE_PAGE - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint; failure is harmless
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace net::sys
