# The game's own sources without main() and the libraries it links, for
# programs that run the real App in their own main: the frame benchmark
# (which compiles them again with its probe switched on) and the in-process
# App tests. The App's sources come from stapix_app, the build info (version
# and update key) from the velbrin_stapix program.
#   stapix_game_sources(<sources variable> <libraries variable>)
function(stapix_game_sources sources_var libraries_var)
  set(result)
  foreach(target IN ITEMS stapix_app velbrin_stapix)
    get_target_property(target_sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS target_sources)
      if(source MATCHES "(^|/)main\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
      list(APPEND result ${source})
    endforeach()
  endforeach()
  get_target_property(app_libraries stapix_app LINK_LIBRARIES)
  set(${sources_var} ${result} PARENT_SCOPE)
  set(${libraries_var} ${app_libraries} PARENT_SCOPE)
endfunction()
