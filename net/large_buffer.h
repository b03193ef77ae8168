// A hint for large download buffers, implemented per platform.
#pragma once

#include <cstddef>

namespace net::sys {

// Asks the system to back this memory with large pages where it can. A body of
// tens of MiB otherwise spends most of its download time in page faults; the
// hint changes nothing else and may be ignored.
void preferLargePages(void* data, std::size_t size);

}  // namespace net::sys
