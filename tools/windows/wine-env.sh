# Sourced by the Windows test scripts: the environment of a private Wine.
# STAPIX_WINE_ROOT (default: a folder under /tmp per user) holds the prefix,
# HOME and XDG folders, so Wine never writes into the real home folder, and an
# ALSA configuration that sends the default sound device to the null device,
# so the audio path of the game runs for real without a sound card.
STAPIX_WINE_LOADER=/usr/lib/wine/wine64
STAPIX_WINE_SERVER=/usr/lib/wine/wineserver64

stapixWineEnv() {
  export STAPIX_WINE_ROOT="${STAPIX_WINE_ROOT:-/tmp/stapix-wine-$(id -u)}"
  mkdir -p "$STAPIX_WINE_ROOT/home" "$STAPIX_WINE_ROOT/config" "$STAPIX_WINE_ROOT/cache" "$STAPIX_WINE_ROOT/data"
  export HOME="$STAPIX_WINE_ROOT/home"
  export XDG_CONFIG_HOME="$STAPIX_WINE_ROOT/config"
  export XDG_CACHE_HOME="$STAPIX_WINE_ROOT/cache"
  export XDG_DATA_HOME="$STAPIX_WINE_ROOT/data"
  export WINEPREFIX="$STAPIX_WINE_ROOT/prefix"
  mkdir -p "$WINEPREFIX"  # a wineserver started before the first program needs the folder
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINESERVER="$STAPIX_WINE_SERVER"
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer prompts
  local alsa="$STAPIX_WINE_ROOT/asound.conf"
  if [ ! -f "$alsa" ]; then
    printf 'pcm.!default { type null }\n' >"$alsa"
  fi
  export ALSA_CONFIG_PATH="$alsa"
}
