if(WIN32)
  # Stand-ins for the parent process: the desktop shell and any other program.
  foreach(name explorer othershell)
    add_executable(launcher_${name} ${CMAKE_CURRENT_SOURCE_DIR}/programs/launcher_win32.cpp)
    set_target_properties(launcher_${name} PROPERTIES OUTPUT_NAME ${name})
    target_link_options(launcher_${name} PRIVATE -municode)
    add_dependencies(tarnwick_tests launcher_${name})
  endforeach()
  target_compile_definitions(tarnwick_tests PRIVATE
    TEST_EXPLORER="$<TARGET_FILE:launcher_explorer>"
    TEST_OTHER_SHELL="$<TARGET_FILE:launcher_othershell>")
endif()
