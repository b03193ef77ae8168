# The game for the browser (included by app/CMakeLists.txt in an emscripten
# build): velbrin_stapix.html, .js, .wasm and .data, the data file holding the
# asset folder of a desktop build, then published into ${CMAKE_BINARY_DIR}/site
# as the server serves it: index.html and the other files under names with
# their content's hash, each beside its gzip-compressed copy.

set(STAPIX_WEB_ASSET_DIR "" CACHE PATH
    "The asset folder of a desktop build (<build>/app/assets), packed into the browser game")
if(NOT IS_DIRECTORY "${STAPIX_WEB_ASSET_DIR}/pics")
  message(FATAL_ERROR "STAPIX_WEB_ASSET_DIR names no asset folder (<desktop build>/app/assets): "
                      "»${STAPIX_WEB_ASSET_DIR}«; tools/web/build.sh makes one.")
endif()

# The browser game has no program folder, hence no installed asset folder.
set_property(SOURCE app.cpp APPEND PROPERTY COMPILE_DEFINITIONS STAPIX_INSTALLED_ASSET_DIR="assets/")

set(info "${CMAKE_CURRENT_BINARY_DIR}/velbrin_stapix_build_info.cpp")
add_custom_command(
  OUTPUT "${info}"
  COMMAND ${CMAKE_COMMAND} "-DVERSION=${STAPIX_VERSION}" "-DKEY_FILE=" "-DSYSTEM_PACKAGE=OFF" "-DOUTPUT=${info}"
          -P "${CMAKE_SOURCE_DIR}/app/build_info.cmake"
  DEPENDS "${CMAKE_SOURCE_DIR}/app/build_info.cmake"
  COMMENT "Version ${STAPIX_VERSION} for the browser"
  VERBATIM)

file(GLOB_RECURSE web_assets CONFIGURE_DEPENDS "${STAPIX_WEB_ASSET_DIR}/*")
set(web_page "${CMAKE_CURRENT_SOURCE_DIR}/web/shell.html" "${CMAKE_CURRENT_SOURCE_DIR}/web/page.js"
             "${CMAKE_CURRENT_SOURCE_DIR}/web/storage.js")

add_executable(velbrin_stapix main_web.cpp "${info}")
set_target_properties(velbrin_stapix PROPERTIES SUFFIX ".html" LINK_DEPENDS "${web_assets};${web_page}")
target_link_libraries(velbrin_stapix PRIVATE stapix_app)
target_link_options(velbrin_stapix PRIVATE
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  -sMINIFY_HTML=0  # Debian's emscripten minifies with a tool it cannot call; the page is small
  -lidbfs.js
  "SHELL:--preload-file ${STAPIX_WEB_ASSET_DIR}@/assets"
  "SHELL:--shell-file ${CMAKE_CURRENT_SOURCE_DIR}/web/shell.html"
  "SHELL:--extern-pre-js ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js"
  "SHELL:--pre-js ${CMAKE_CURRENT_SOURCE_DIR}/web/storage.js")

set(STAPIX_WEB_SITE_DIR "${CMAKE_BINARY_DIR}/site")
add_custom_command(TARGET velbrin_stapix POST_BUILD
  COMMAND ${CMAKE_COMMAND} "-DBUILT=$<TARGET_FILE_DIR:velbrin_stapix>" "-DICON=${STAPIX_WEB_ASSET_DIR}/pics/wappen.png"
          "-DSITE=${STAPIX_WEB_SITE_DIR}" -P "${CMAKE_SOURCE_DIR}/tools/web/publish.cmake"
  COMMENT "Publishing the browser game into ${STAPIX_WEB_SITE_DIR}"
  VERBATIM)
