# `make package`: veroedit_<version>_<arch>.deb through CPack's DEB generator, with what a
# Debian binary package carries beside the program: the man page and the changelog
# compressed, and the copyright file.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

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
     "Copyright: 2026 the veroedit authors\n"
     "License: Expat\n"
     "${license_body}")
file(WRITE ${CMAKE_BINARY_DIR}/package/changelog
     "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n"
     "\n"
     "  * Release ${PROJECT_VERSION}.\n"
     "\n"
     " -- ${VEROEDIT_MAINTAINER}  ${changelog_date}\n")

find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/veroedit.1.gz
                          ${CMAKE_BINARY_DIR}/package/changelog.gz
                   COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/veroedit.1
                           > ${CMAKE_BINARY_DIR}/package/veroedit.1.gz
                   COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/package/changelog
                           > ${CMAKE_BINARY_DIR}/package/changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/veroedit.1 ${CMAKE_BINARY_DIR}/package/changelog)
add_custom_target(veroedit_package_files ALL
                  DEPENDS ${CMAKE_BINARY_DIR}/package/veroedit.1.gz
                          ${CMAKE_BINARY_DIR}/package/changelog.gz)

install(FILES ${CMAKE_BINARY_DIR}/package/veroedit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the veroedit authors")
set(CPACK_PACKAGE_CONTACT "${VEROEDIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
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
include(CPack)
