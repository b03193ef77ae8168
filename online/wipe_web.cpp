// wipeSecret in the browser build, which has no Mbed TLS: the C library's
// explicit_bzero, which the compiler may not optimise away either.

#include <string.h>

#include "online/connection.h"

namespace online {

void wipeSecret(std::string& text) {
    text.resize(text.capacity());  // within the capacity: never reallocates
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace online
