// wipeSecret with Mbed TLS's zeroize, which the compiler may not optimise away.

#include "mbedtls/platform_util.h"
#include "online/connection.h"

namespace online {

void wipeSecret(std::string& text) {
    text.resize(text.capacity());  // within the capacity: never reallocates
    mbedtls_platform_zeroize(text.data(), text.size());
    text.clear();
}

}  // namespace online
