# How the packages are compiled: in Release with Debian's hardening flags,
# without debug information (it doubles the compile and link time, and no
# -dbgsym packages are published). debian/rules includes this file and
# tools/package-flags.sh reads it as shell assignments, to give the test
# command's normal build the same flags, so that ccache compiles the sources
# both builds share only once. Hence plain NAME=VALUE lines, valid in make
# and in the shell alike.
PACKAGE_BUILD_TYPE=Release
DEB_BUILD_MAINT_OPTIONS=hardening=+all
DEB_CFLAGS_MAINT_STRIP=-g
DEB_CXXFLAGS_MAINT_STRIP=-g
