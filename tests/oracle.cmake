# The fake Oracle client library: libclntsh.so built from our own source,
# serving rows from SQLite. A second build leaves out OCIStmtFetch2. The tests
# that use it are POSIX-only (*_posix_test.cpp); a Windows build would need an
# oci.dll of the same kind.
if(WIN32)
  return()
endif()
find_package(SQLite3 REQUIRED)

foreach(variant IN ITEMS full without_fetch)
  set(target fake_oci_${variant})
  add_library(${target} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fake_oci/fake_oci.cpp)
  # No SONAME: once a test has loaded the fake by path, a later dlopen of
  # "libclntsh.so" must still search the library path, not match the fake.
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME clntsh
    NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_oci/${variant})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE tarnwick_warnings SQLite::SQLite3)
  add_dependencies(tarnwick_tests ${target})
endforeach()
target_compile_definitions(fake_oci_without_fetch PRIVATE TARNWICK_FAKE_OCI_WITHOUT_FETCH)

# The tests fill the fake's SQLite database themselves.
target_link_libraries(tarnwick_tests PRIVATE SQLite::SQLite3)
target_compile_definitions(tarnwick_tests PRIVATE
  TARNWICK_FAKE_OCI_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_oci/full"
  TARNWICK_FAKE_OCI_WITHOUT_FETCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_oci/without_fetch")
