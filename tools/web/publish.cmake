# Publishes the built browser game as the server serves it: index.html (never
# cached by browsers) and the game's files under names with the first 16 hex
# digits of their SHA-256 (cached for good, as a new content gets a new name),
# each beside a gzip-compressed copy for browsers that take one.
#   cmake -DBUILT=<folder of velbrin_stapix.html> -DICON=<wappen.png> -DSITE=<output folder> -P publish.cmake
foreach(variable BUILT ICON SITE)
  if(NOT ${variable})
    message(FATAL_ERROR "publish.cmake needs -D${variable}=")
  endif()
endforeach()

# hashedName(<out> <file> <stem> <extension>): "<stem>.<hash>.<extension>"
function(hashed_name out file stem extension)
  file(SHA256 "${file}" digest)
  string(SUBSTRING "${digest}" 0 16 digest)
  set(${out} "${stem}.${digest}.${extension}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")

hashed_name(js "${BUILT}/velbrin_stapix.js" velbrin_stapix js)
hashed_name(wasm "${BUILT}/velbrin_stapix.wasm" velbrin_stapix wasm)
hashed_name(data "${BUILT}/velbrin_stapix.data" velbrin_stapix data)
hashed_name(icon "${ICON}" wappen png)
file(COPY_FILE "${BUILT}/velbrin_stapix.js" "${SITE}/${js}")
file(COPY_FILE "${BUILT}/velbrin_stapix.wasm" "${SITE}/${wasm}")
file(COPY_FILE "${BUILT}/velbrin_stapix.data" "${SITE}/${data}")
file(COPY_FILE "${ICON}" "${SITE}/${icon}")

# The page names the hashed files: the script by its source, the two files
# the script loads on its script element (read by app/web/page.js).
file(READ "${BUILT}/velbrin_stapix.html" page)
set(script_before "src=\"velbrin_stapix.js\"")
string(FIND "${page}" "${script_before}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "velbrin_stapix.html does not load velbrin_stapix.js as expected")
endif()
string(REPLACE "${script_before}" "src=\"${js}\" data-wasm=\"${wasm}\" data-data=\"${data}\"" page "${page}")
string(REPLACE "href=\"wappen.png\"" "href=\"${icon}\"" page "${page}")
file(WRITE "${SITE}/index.html" "${page}")

foreach(name index.html ${js} ${wasm} ${data})
  execute_process(COMMAND gzip -9 -n -k "${SITE}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${name}")
  endif()
endforeach()
