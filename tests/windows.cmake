if(WIN32)
  # Stand-ins for the parent process: the desktop shell and any other program.
  foreach(name explorer othershell)
    add_executable(launcher_${name} ${CMAKE_CURRENT_SOURCE_DIR}/programs/launcher_win32.cpp)
    set_target_properties(launcher_${name} PROPERTIES OUTPUT_NAME ${name})
    target_link_options(launcher_${name} PRIVATE -municode)
    add_dependencies(tarnwick_tests launcher_${name})
  endforeach()

  # A jar.exe that records its arguments.
  add_executable(fake_jar ${CMAKE_CURRENT_SOURCE_DIR}/programs/fake_jar_win32.cpp)
  set_target_properties(fake_jar PROPERTIES OUTPUT_NAME jar)
  target_link_options(fake_jar PRIVATE -municode)
  add_dependencies(tarnwick_tests fake_jar)

  # Archives are made on the build host, which has python.
  set(win_fixtures ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
  add_custom_command(
    OUTPUT ${win_fixtures}/dunmoor-dedicated.zip ${win_fixtures}/dunmoor-dedicated-4.3.0.zip ${win_fixtures}/modes.zip
           ${win_fixtures}/names/cases.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${win_fixtures}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/make-demo.py ${win_fixtures}/dunmoor-dedicated.zip
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/make-demo.py --version 4.3.0 ${win_fixtures}/dunmoor-dedicated-4.3.0.zip
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/programs/make_modes_zip.py ${win_fixtures}/modes.zip
    COMMAND python3 ${PROJECT_SOURCE_DIR}/fuzz/make_archive_corpus.py ${win_fixtures}/corpus
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/programs/make_name_cases.py ${win_fixtures}/names
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-demo.py ${CMAKE_CURRENT_SOURCE_DIR}/programs/make_modes_zip.py
            ${PROJECT_SOURCE_DIR}/fuzz/make_archive_corpus.py ${CMAKE_CURRENT_SOURCE_DIR}/programs/make_name_cases.py
    VERBATIM)
  add_custom_target(windows_fixtures DEPENDS ${win_fixtures}/dunmoor-dedicated.zip
                                             ${win_fixtures}/dunmoor-dedicated-4.3.0.zip ${win_fixtures}/modes.zip
                                             ${win_fixtures}/names/cases.txt)
  add_dependencies(tarnwick_tests windows_fixtures)

  target_compile_definitions(tarnwick_tests PRIVATE
    TEST_EXPLORER="$<TARGET_FILE:launcher_explorer>"
    TEST_OTHER_SHELL="$<TARGET_FILE:launcher_othershell>"
    TEST_FAKE_JAR="$<TARGET_FILE:fake_jar>"
    TEST_FIXTURES="${win_fixtures}")
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The console path (WriteConsoleW), on a terminal that tmux provides.
  find_program(TMUX_PROGRAM tmux)
  if(TMUX_PROGRAM)
    add_test(NAME wine_console COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine_console_test.sh $<TARGET_FILE:tarnwick>)
    set_tests_properties(wine_console PROPERTIES TIMEOUT 120)
  endif()
endif()
