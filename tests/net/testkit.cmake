# Test peers shared by the network tests and the network benchmark: scripted
# loopback servers, the private nginx and the test certificates. Included from
# tests/net and bench/net; whichever comes first defines the library.
if(NOT TARGET stapix_net_testkit)
  set(STAPIX_NET_TESTKIT_DIR ${CMAKE_SOURCE_DIR}/tests/net)
  add_library(stapix_net_testkit STATIC
    ${STAPIX_NET_TESTKIT_DIR}/loopback_server.cpp
    ${STAPIX_NET_TESTKIT_DIR}/nginx_fixture.cpp
    ${STAPIX_NET_TESTKIT_DIR}/test_certs.cpp
  )
  if(WIN32)
    target_sources(stapix_net_testkit PRIVATE ${STAPIX_NET_TESTKIT_DIR}/host_platform_windows.cpp)
    target_link_libraries(stapix_net_testkit PUBLIC ws2_32 ntdll)
  else()
    target_sources(stapix_net_testkit PRIVATE ${STAPIX_NET_TESTKIT_DIR}/host_platform_posix.cpp)
  endif()
  target_include_directories(stapix_net_testkit PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(stapix_net_testkit PUBLIC stapix_net MbedTLS::mbedtls MbedTLS::mbedx509 MbedTLS::mbedcrypto Threads::Threads)
endif()
