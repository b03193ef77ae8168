# stapix_add_update_test_games(): the game linked twice more, as
# stapix_update_v100 (v1.0.0) and stapix_update_v101 (v1.0.1), both with a
# public key that the release tool makes during the build, never kept anywhere
# else. Sets update_key_dir to the folder of privat.pem and oeffentlich.pem;
# the self-update tests publish v1.0.1 with the private half.
function(stapix_add_update_test_games)
  set(key_dir "${CMAKE_CURRENT_BINARY_DIR}/update-key")
  add_custom_command(
    OUTPUT "${key_dir}/privat.pem" "${key_dir}/oeffentlich.pem"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${key_dir}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${key_dir}"
    COMMAND stapix_release_tool key "${key_dir}/privat.pem" "${key_dir}/oeffentlich.pem"
    DEPENDS stapix_release_tool
    COMMENT "Making the test publisher's key pair"
    VERBATIM)
  stapix_add_game(stapix_update_v100 v1.0.0 "${key_dir}/oeffentlich.pem")
  stapix_add_game(stapix_update_v101 v1.0.1 "${key_dir}/oeffentlich.pem")
  set(update_key_dir "${key_dir}" PARENT_SCOPE)
endfunction()
