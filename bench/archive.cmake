# The archive benchmark: cmake --build --preset default --target bench, then
# bench/run_archive_bench.py (see docs/archive.md).
add_executable(archive_bench ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
target_link_libraries(archive_bench PRIVATE tarnwick_core)
set_target_properties(archive_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench archive_bench)

# The encoder candidates side by side on any files (docs/archive.md), zlib
# among them; built where zlib's headers are installed.
find_package(ZLIB)
if(ZLIB_FOUND)
  add_executable(encoder_bench ${CMAKE_CURRENT_LIST_DIR}/encoder_bench.cpp)
  target_link_libraries(encoder_bench PRIVATE tarnwick_warnings ZLIB::ZLIB isal::isal libdeflate::libdeflate)
  set_target_properties(encoder_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(bench encoder_bench)
endif()
