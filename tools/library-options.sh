# How tools/deps.sh, tools/windows/deps.sh and tools/web/deps.sh build the
# libraries from Debian's sources (sourced by all three).

# Optimised as Debian optimises these same sources for its own packages
# (-O2); CMake's Release would say -O3, which costs about an eighth more
# compile time.
LIBRARY_BUILD_TYPE=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")

# raylib without what the game never uses: the 3D model module and the sound
# and picture formats besides MP3, WAV, PNG and BMP (its config.h asks for
# them unless they are defined already). The model module alone is a sixth of
# raylib's compile time.
RAYLIB_LEAN_FLAGS="-DSUPPORT_MODULE_RMODELS=0 -DSUPPORT_FILEFORMAT_OGG=0 -DSUPPORT_FILEFORMAT_QOA=0\
 -DSUPPORT_FILEFORMAT_FLAC=0 -DSUPPORT_FILEFORMAT_XM=0 -DSUPPORT_FILEFORMAT_MOD=0\
 -DSUPPORT_FILEFORMAT_GIF=0 -DSUPPORT_FILEFORMAT_QOI=0 -DSUPPORT_FILEFORMAT_DDS=0"

# GLFW in batches (a unity build), as raylib's own copy of GLFW is compiled
# (its rglfw.c includes every GLFW source): each of GLFW's Windows sources
# reads windows.h, so the Windows build takes 5 instead of 26 processor
# seconds (Linux 3 instead of 5). The same exported functions either way.
GLFW_OPTIONS=(-DCMAKE_UNITY_BUILD=ON)
GLFW_OPTIONS_ID="unity"

# Written into every library's build stamp: libraries built with other
# options than the above are built again.
LIBRARY_OPTIONS_ID="o2-lean"
