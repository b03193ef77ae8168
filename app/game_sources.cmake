# The game's own sources without main() and the libraries it links, read
# from the velbrin_stapix target, for programs that run the real App in
# their own main: the frame benchmark and the in-process App tests.
#   stapix_game_sources(<sources variable> <libraries variable>)
function(stapix_game_sources sources_var libraries_var)
  get_target_property(game_sources velbrin_stapix SOURCES)
  get_target_property(game_dir velbrin_stapix SOURCE_DIR)
  set(result)
  foreach(source IN LISTS game_sources)
    if(source MATCHES "(^|/)main\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${game_dir})
    list(APPEND result ${source})
  endforeach()
  get_target_property(game_libraries velbrin_stapix LINK_LIBRARIES)
  set(${sources_var} ${result} PARENT_SCOPE)
  set(${libraries_var} ${game_libraries} PARENT_SCOPE)
endfunction()
