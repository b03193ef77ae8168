# The private PostgreSQL of the server's tests and benchmark
# (private_postgres.h). Included from tests/server and bench/server;
# whichever comes first defines the library.
if(NOT TARGET stapix_private_postgres)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)
  find_program(STAPIX_INITDB initdb PATHS /usr/lib/postgresql/15/bin NO_DEFAULT_PATH)
  if(STAPIX_INITDB)
    get_filename_component(postgres_bindir "${STAPIX_INITDB}" DIRECTORY)
  else()
    set(postgres_bindir /usr/lib/postgresql/15/bin)  # the tests say so when it is missing
  endif()
  add_library(stapix_private_postgres STATIC ${CMAKE_SOURCE_DIR}/tests/server/private_postgres.cpp)
  target_include_directories(stapix_private_postgres PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(stapix_private_postgres PUBLIC PkgConfig::LIBPQ)
  target_compile_definitions(stapix_private_postgres PRIVATE STAPIX_POSTGRES_BINDIR="${postgres_bindir}"
    STAPIX_POSTGRES_TEMPLATE="${CMAKE_BINARY_DIR}/postgres-template")
endif()
