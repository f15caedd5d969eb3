# What the release packages hold, and the build-time generator of the shell
# completion scripts and the manual page.
#
#   .deb / .tar.gz  bin/tarnwick, the completion scripts where Debian's bash,
#                   zsh and fish look for them, man1/tarnwick.1.gz, and the
#                   README and the Oracle client guide in share/doc/tarnwick
#   Windows .zip    tarnwick.exe, README.md and tarnwick.ps1 (PowerShell
#                   completion, dot-sourced from $PROFILE)

# The generator links the same command tree and script texts as the program.
add_executable(tarnwick_docgen tools/docgen.cpp)
target_link_libraries(tarnwick_docgen PRIVATE tarnwick_core)

# A cross build cannot run its own generator on the build machine: it takes a
# generator built for the build machine when given one (scripts/package.sh
# does), and otherwise runs its own under the cross-compiling emulator.
set(TARNWICK_HOST_DOCGEN "" CACHE FILEPATH "tarnwick_docgen built for the build machine, for cross builds")
if(CMAKE_CROSSCOMPILING AND TARNWICK_HOST_DOCGEN)
  set(docgen ${TARNWICK_HOST_DOCGEN})
else()
  set(docgen tarnwick_docgen)
endif()

set(generated ${CMAKE_BINARY_DIR}/generated)
set(generated_files
  ${generated}/tarnwick.bash ${generated}/_tarnwick ${generated}/tarnwick.fish
  ${generated}/tarnwick.ps1 ${generated}/tarnwick.1)
add_custom_command(
  OUTPUT ${generated_files}
  COMMAND ${docgen} ${generated} ${PROJECT_VERSION}
  DEPENDS ${docgen}
  COMMENT "Generating the completion scripts and the manual page"
  VERBATIM)
if(WIN32)
  add_custom_target(tarnwick_docs ALL DEPENDS ${generated_files})
else()
  # Debian keeps manual pages compressed; -n leaves the time out, so the same
  # page gives the same file.
  add_custom_command(
    OUTPUT ${generated}/tarnwick.1.gz
    COMMAND gzip -9 -n -f -k ${generated}/tarnwick.1
    DEPENDS ${generated}/tarnwick.1
    VERBATIM)
  add_custom_target(tarnwick_docs ALL DEPENDS ${generated_files} ${generated}/tarnwick.1.gz)
endif()

if(WIN32)
  install(TARGETS tarnwick RUNTIME DESTINATION .)
  install(FILES README.md ${generated}/tarnwick.ps1 DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  install(TARGETS tarnwick RUNTIME DESTINATION bin)
  install(FILES ${generated}/tarnwick.bash DESTINATION share/bash-completion/completions RENAME tarnwick)
  install(FILES ${generated}/_tarnwick DESTINATION share/zsh/vendor-completions)
  install(FILES ${generated}/tarnwick.fish DESTINATION share/fish/vendor_completions.d)
  install(FILES ${generated}/tarnwick.1.gz DESTINATION share/man/man1)
  install(FILES README.md docs/oracle.md DESTINATION share/doc/tarnwick)
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tarnwick developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "restore-agents finds the Brisolt agent instances that lost their application
on a Dunmoor management server and puts them back. theme update unpacks a
Dunmoor Dedicated distribution, waits while its frontend files are edited, and
packs a new distribution with the JDK jar tool.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # theme update runs the JDK's jar tool; restore-agents needs no JDK, and the
  # completion script for bash works through bash-completion.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jdk-headless | java-sdk-headless")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "tarnwick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CLI for managing Dunmoor and Brisolt Agents.")
set(CPACK_PACKAGE_CONTACT "tarnwick developers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
