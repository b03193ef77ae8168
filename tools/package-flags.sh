#!/usr/bin/env bash
# Prints the CMake arguments, one a line, that give a build the Debian
# packages' build type and compiler and linker flags (debian/build-flags.mk),
# exactly as the packages' build passes them: dpkg-buildflags makes them,
# debhelper's cmake build system appends CPPFLAGS to CFLAGS and CXXFLAGS and
# hands them to CMake, which takes LDFLAGS for programs, shared libraries and
# modules. tools/test.sh builds the normal build with them, so that it and the
# package build (tools/package.sh) compile the sources they share identically
# and ccache compiles each of them only once.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# dpkg-buildflags maps the folder it runs in to "." in file names
# (-ffile-prefix-map); the packages are built from the source root.
cd "$ROOT"
source debian/build-flags.mk
export DEB_BUILD_MAINT_OPTIONS DEB_CFLAGS_MAINT_STRIP DEB_CXXFLAGS_MAINT_STRIP
# The packages are built with DEB_BUILD_OPTIONS naming only the jobs and
# noddebs (tools/package.sh, debian/rules), which change no flag.
unset DEB_BUILD_OPTIONS
eval "$(dpkg-buildflags --export=sh)"
printf '%s\n' "-DCMAKE_BUILD_TYPE=$PACKAGE_BUILD_TYPE" \
  "-DCMAKE_C_FLAGS=$CFLAGS${CPPFLAGS:+ $CPPFLAGS}" "-DCMAKE_CXX_FLAGS=$CXXFLAGS${CPPFLAGS:+ $CPPFLAGS}" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS"
