// Windows: large pages need a privilege that a player's account does not
// hold, and they cannot be asked for after the allocation; the hint is empty.

#include "net/large_buffer.h"

namespace net::sys {

void preferLargePages(void*, std::size_t) {}

}  // namespace net::sys
