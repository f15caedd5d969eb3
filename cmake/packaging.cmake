# What the release packages hold, and the build-time generator of the shell
# completion scripts and the manual page.
#
#   .deb / .tar.gz  bin/tarnwick (stripped), the completion scripts where
#                   Debian's bash, zsh and fish look for them,
#                   man1/tarnwick.1.gz, and in share/doc/tarnwick the README
#                   with every document it links (docs/), copyright and
#                   changelog.Debian.gz
#   Windows .zip    tarnwick.exe (with its version resource and manifest),
#                   tarnwick.ps1 (PowerShell completion, dot-sourced from
#                   $PROFILE), the README with every document it links, and
#                   LICENSES/ with the notices of what the program has linked in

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

# The release date the manual page carries is the newest changelog entry's,
# so the same sources give the same page.
file(STRINGS packaging/debian/changelog release_line REGEX "^ -- .*  [A-Z][a-z][a-z], " LIMIT_COUNT 1)
if(NOT release_line MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry has no date line: ${release_line}")
endif()
set(release_day ${CMAKE_MATCH_1})
set(release_year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} release_month)
math(EXPR release_month "${release_month} + 1")
if(release_month LESS 10)
  set(release_month 0${release_month})
endif()
if(release_day LESS 10)
  math(EXPR release_day "${release_day}")
  set(release_day 0${release_day})
endif()
set(TARNWICK_RELEASE_DATE ${release_year}-${release_month}-${release_day})

set(generated ${CMAKE_BINARY_DIR}/generated)
# Made now: Ninja creates an output's directory itself, Make does not, and
# two of the commands below write into it side by side.
file(MAKE_DIRECTORY ${generated})
set(generated_files
  ${generated}/tarnwick.bash ${generated}/_tarnwick ${generated}/tarnwick.fish
  ${generated}/tarnwick.ps1 ${generated}/tarnwick.1)
add_custom_command(
  OUTPUT ${generated_files}
  COMMAND ${docgen} ${generated} ${PROJECT_VERSION} ${TARNWICK_RELEASE_DATE}
  DEPENDS ${docgen} ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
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

set(description "CLI for managing Dunmoor and Brisolt Agents.")

if(WIN32)
  # The version Explorer shows and the manifest: long paths, the UTF-8 code
  # page, the Windows versions the program was written for.
  enable_language(RC)
  string(REPLACE "." "," TARNWICK_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(TARNWICK_VERSION_QUAD "${PROJECT_VERSION}.0")
  set(TARNWICK_DESCRIPTION "${description}")
  set(TARNWICK_MANIFEST ${CMAKE_BINARY_DIR}/tarnwick.exe.manifest)
  configure_file(packaging/windows/tarnwick.exe.manifest.in ${TARNWICK_MANIFEST} @ONLY)
  configure_file(packaging/windows/tarnwick.rc.in ${CMAKE_BINARY_DIR}/tarnwick.rc @ONLY)
  target_sources(tarnwick PRIVATE ${CMAKE_BINARY_DIR}/tarnwick.rc)
  set_property(SOURCE ${CMAKE_BINARY_DIR}/tarnwick.rc APPEND PROPERTY OBJECT_DEPENDS ${TARNWICK_MANIFEST})

  install(TARGETS tarnwick RUNTIME DESTINATION .)
  install(FILES ${generated}/tarnwick.ps1 DESTINATION .)
  # The README and every document it links, at the same relative paths, so
  # its links work in the unpacked folder.
  install(FILES README.md CONTRIBUTING.md DESTINATION .)
  install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
  # tarnwick.exe is linked statically: the notice of everything in it, as the
  # build machine's Debian packages of those libraries carry it. A library
  # linked in later adds its line here (and its paragraph to
  # packaging/debian/copyright).
  set(windows_notices
    "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
    "GPL-3.txt=/usr/share/common-licenses/GPL-3"
    "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "isa-l.txt=/usr/share/doc/libisal-dev/copyright"
    "libdeflate.txt=/usr/share/doc/libdeflate-dev/copyright"
    "nlohmann-json.txt=/usr/share/doc/nlohmann-json3-dev/copyright")
  install(FILES packaging/licenses/tarnwick.txt DESTINATION LICENSES)
  foreach(notice IN LISTS windows_notices)
    string(REGEX MATCH "^([^=]+)=(.+)$" _ "${notice}")
    if(NOT EXISTS ${CMAKE_MATCH_2})
      message(FATAL_ERROR "The notice for LICENSES/${CMAKE_MATCH_1} is missing: ${CMAKE_MATCH_2}")
    endif()
    install(FILES ${CMAKE_MATCH_2} DESTINATION LICENSES RENAME ${CMAKE_MATCH_1})
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  install(TARGETS tarnwick RUNTIME DESTINATION bin)
  install(FILES ${generated}/tarnwick.bash DESTINATION share/bash-completion/completions RENAME tarnwick)
  install(FILES ${generated}/_tarnwick DESTINATION share/zsh/vendor-completions)
  install(FILES ${generated}/tarnwick.fish DESTINATION share/fish/vendor_completions.d)
  install(FILES ${generated}/tarnwick.1.gz DESTINATION share/man/man1)
  # The README and every document it links, at the same relative paths, so
  # its links work in the installed tree.
  install(FILES README.md CONTRIBUTING.md DESTINATION share/doc/tarnwick)
  install(DIRECTORY docs/ DESTINATION share/doc/tarnwick/docs FILES_MATCHING PATTERN "*.md")

  # The package's version is the newest entry of its changelog: the
  # project's version and a Debian revision.
  file(STRINGS packaging/debian/changelog newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^tarnwick \\(([^)-]+)-([^)]+)\\)")
    message(FATAL_ERROR "packaging/debian/changelog: the first line names no version: ${newest}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog's newest entry is for ${CMAKE_MATCH_1}; "
                        "add one for ${PROJECT_VERSION}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
  add_custom_command(
    OUTPUT ${generated}/changelog.Debian.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${generated}/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    VERBATIM)
  add_custom_target(tarnwick_changelog ALL DEPENDS ${generated}/changelog.Debian.gz)
  install(FILES packaging/debian/copyright ${generated}/changelog.Debian.gz DESTINATION share/doc/tarnwick)
  install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME tarnwick)

  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tarnwick developers <tarnwick-dev@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "restore-agents finds the Brisolt agent instances that lost their application
on a Dunmoor management server and puts them back. theme update unpacks a
Dunmoor Dedicated distribution, waits while its frontend files are edited, and
packs a new distribution with the JDK jar tool.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libcurl is loaded at run time, so dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
  # theme update runs the JDK's jar tool; restore-agents needs no JDK, and the
  # completion script for bash works through bash-completion.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jdk-headless | java-sdk-headless")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "tarnwick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${description}")
set(CPACK_PACKAGE_CONTACT "tarnwick developers <tarnwick-dev@example.org>")
# The installed program carries no symbols (the build tree's copy keeps them).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
