# The local HTTP test server: cpp-httplib with OpenSSL for its HTTPS form on
# POSIX; a small Winsock server of our own in the Windows build.
if(WIN32)
  target_link_libraries(tarnwick_tests PRIVATE ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(tarnwick_tests PRIVATE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()

# The restore run's JSON outputs are read back with the same library.
target_link_libraries(tarnwick_tests PRIVATE nlohmann_json::nlohmann_json)
