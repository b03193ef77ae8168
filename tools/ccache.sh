# Sourced by tools/test.sh and tools/package.sh: the normal build (build/test)
# and the packages' build (build/deb) compile the game and the server with the
# same flags (tools/package-flags.sh), so through ccache the second of them
# takes most objects from the first. One cache in build/ccache: a fresh clone
# starts empty and nothing is written to the home folder. Paths below the
# source root count relative to the build folder (base_dir), so the two
# build folders' names do not matter; the compiler's own dependency list
# stands in for a second preprocessor run on a miss (depend_mode).
#
# Sets STAPIX_CCACHE_LAUNCHER: the compiler launcher as a CMake list, which
# names the cache folder itself, so a later `cmake --build` of the same folder
# uses the same cache; empty without ccache (the builds work without it).
STAPIX_CCACHE_LAUNCHER=""
if command -v ccache >/dev/null; then
  STAPIX_CCACHE_DIR="$ROOT/build/ccache"
  mkdir -p "$STAPIX_CCACHE_DIR"
  # At most 100 MB, the oldest going first: a run adds a few MB (no debug
  # information). Written whole and then moved, as compilers read it.
  printf '%s\n' "base_dir = $ROOT" "max_size = 100M" "depend_mode = true" >"$STAPIX_CCACHE_DIR/ccache.conf.new"
  mv "$STAPIX_CCACHE_DIR/ccache.conf.new" "$STAPIX_CCACHE_DIR/ccache.conf"
  # debhelper runs Ninja with LC_ALL=C.UTF-8, and ccache keeps objects
  # compiled under another locale apart (it changes the compiler's messages).
  STAPIX_CCACHE_LAUNCHER="$(command -v env);LC_ALL=C.UTF-8;CCACHE_DIR=$STAPIX_CCACHE_DIR;$(command -v ccache)"
fi
