# `make package`: veroedit_<version>_<arch>.deb through CPack's DEB generator, with what a
# Debian binary package carries beside the program: the man page and the changelog
# compressed, the copyright file, README.md and NEWS.md (compressed, as Debian compresses a
# document of more than 4 kB), and a sample save for the man page's example. The same tree
# makes the same package in any folder and on any day (cmake/reproducible.cmake).
set(doc_dir ${CMAKE_INSTALL_DOCDIR})

# The copyright file in the machine-readable form; the licence text is LICENSE's, past its
# title and copyright line.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
list(SUBLIST license_lines 4 -1 license_lines)
set(license_body "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_body " .\n")
  else()
    string(APPEND license_body " ${line}\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/package/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${VEROEDIT_COPYRIGHT_YEARS} the veroedit authors\n"
     "License: Expat\n"
     "${license_body}")
# The changelog is NEWS.md's, an entry for each of its releases dated with the release's day
# (so the same tree makes the same package, on any day): its items become the entries' lines.
file(READ ${VEROEDIT_NEWS} news)
string(REPLACE ";" "@semicolon@" news "${news}")
string(REPLACE "\n" ";" news "${news}")
set(changelog "")
set(entry_date "")
foreach(line IN LISTS news)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
    set(version ${CMAKE_MATCH_1})
    if(entry_date)
      string(APPEND changelog "\n -- ${VEROEDIT_MAINTAINER}  ${entry_date}\n\n")
    endif()
    veroedit_date_stamp(entry_date ${CMAKE_MATCH_2} "%a, %d %b %Y %H:%M:%S +0000")
    string(APPEND changelog "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
  elseif(entry_date AND line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(entry_date AND line MATCHES "^  (.*)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(APPEND changelog "\n -- ${VEROEDIT_MAINTAINER}  ${entry_date}\n")
string(REPLACE "@semicolon@" ";" changelog "${changelog}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/changelog CONTENT "${changelog}" @ONLY)

# The sample save of the man page's example, made by the build's own veroedit-mksave.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/sample.gsv
                   COMMAND veroedit-mksave --demo --force ${CMAKE_BINARY_DIR}/package/sample.gsv
                   DEPENDS veroedit-mksave)

find_program(GZIP gzip REQUIRED)
# gzip -n: no name and no time in the header.
set(compressed "")
foreach(pair veroedit.1=${CMAKE_BINARY_DIR}/veroedit.1
             changelog=${CMAKE_BINARY_DIR}/package/changelog
             README.md=${CMAKE_SOURCE_DIR}/README.md NEWS.md=${CMAKE_SOURCE_DIR}/NEWS.md)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 source)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${name}.gz
                     COMMAND ${GZIP} -9nc ${source} > ${CMAKE_BINARY_DIR}/package/${name}.gz
                     DEPENDS ${source})
  list(APPEND compressed ${CMAKE_BINARY_DIR}/package/${name}.gz)
endforeach()
add_custom_target(veroedit_package_files ALL
                  DEPENDS ${compressed} ${CMAKE_BINARY_DIR}/package/sample.gsv)

install(FILES ${CMAKE_BINARY_DIR}/package/veroedit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
              ${CMAKE_BINARY_DIR}/package/README.md.gz ${CMAKE_BINARY_DIR}/package/NEWS.md.gz
        DESTINATION ${doc_dir})
install(FILES ${CMAKE_BINARY_DIR}/package/sample.gsv DESTINATION ${doc_dir}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the veroedit authors")
set(CPACK_PACKAGE_CONTACT "${VEROEDIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PROJECT_CONFIG_FILE ${VEROEDIT_CPACK_OPTIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEROEDIT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above these lines.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "veroedit is a console program, run in the folder that holds the save files.\n"
    "It lists the save files, asks for one and for a slot, shows the slot's\n"
    "inventory and adds or replaces items. Every change is written into the file\n"
    "at once, into both copies of the slot, with the slot's sum kept in step.")
# The source package (cpack --config CPackSourceConfig.cmake) holds what make dist's tarball
# holds: no build folder, no git data, no demo.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
# Written into CPack's configuration as they are: the backslashes are doubled once more.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/demo/"
                              "/${PROJECT_NAME}-[^/]*\\\\.tar\\\\.gz$")
include(CPack)
