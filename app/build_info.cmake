# Writes the source file with what the build puts into one game program: its
# version, the update publisher's public key (PEM, or none), whether the
# system's package manager installs and updates it (then it never updates
# itself), and the lowest publish serial its updater accepts: the time this
# file is made, in milliseconds since 1970 like the release tool's serials. A
# release published before the program was built is never offered to it as an
# update.
#   cmake -DVERSION=v1.0.0 -DKEY_FILE=<pem or empty> -DSYSTEM_PACKAGE=<ON|OFF> -DOUTPUT=<file.cpp> -P build_info.cmake
set(key "")
if(KEY_FILE)
  file(READ "${KEY_FILE}" key)
  if(NOT key MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "${KEY_FILE} ist kein öffentlicher Schlüssel im PEM-Format.")
  endif()
endif()
if(NOT VERSION MATCHES "^[A-Za-z0-9_][A-Za-z0-9._-]*$" OR VERSION MATCHES "^.{65}")
  message(FATAL_ERROR "Die Fassung »${VERSION}« taugt nicht: 1 bis 64 Zeichen aus Buchstaben, Ziffern, -, . und _.")
endif()
set(text "// Made by app/build_info.cmake; do not edit.\n#include \"app/app.h\"\n\n")
string(APPEND text "const char APP_VERSION[] = \"${VERSION}\";\n")
string(APPEND text "const char UPDATE_PUBLIC_KEY[] = R\"PEM(${key})PEM\";\n")
if(SYSTEM_PACKAGE)
  string(APPEND text "const bool SYSTEM_PACKAGE = true;\n")
else()
  string(APPEND text "const bool SYSTEM_PACKAGE = false;\n")
endif()
string(TIMESTAMP now "%s" UTC)
string(APPEND text "const unsigned long long UPDATE_SERIAL_FLOOR = ${now}000ULL;\n")
# Only a changed text is written, so that nothing is rebuilt for nothing (the
# file is made again only when the key or this script changed).
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
