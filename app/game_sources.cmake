# What a program needs that runs the real App in its own main (the frame
# benchmark and the in-process App tests): the game's build info (version and
# update key, generated for the velbrin_stapix program) and the libraries the
# game links, the compiled App included, so nothing is built twice.
#   stapix_game_sources(<sources variable> <libraries variable>)
function(stapix_game_sources sources_var libraries_var)
  get_target_property(game_sources velbrin_stapix SOURCES)
  list(FILTER game_sources INCLUDE REGEX "_build_info\\.cpp$")
  get_target_property(game_libraries velbrin_stapix LINK_LIBRARIES)
  set(${sources_var} ${game_sources} PARENT_SCOPE)
  set(${libraries_var} ${game_libraries} PARENT_SCOPE)
endfunction()
