# `make package-windows`: veroedit-<version>-windows-x64.zip through CPack's ZIP generator (its
# own archiver: no zip program needed), holding the program, a plain-text README with
# Windows line ends and the list of source numbers, in a folder of the same name.
configure_file(${CMAKE_SOURCE_DIR}/doc/windows-readme.txt.in ${CMAKE_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)
install(TARGETS veroedit RUNTIME DESTINATION .)
# source-numbers.txt: the source files by the numbers that a failure's address gives
# (cmake/source_numbers.cmake), for whoever reads a report.
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
              ${CMAKE_BINARY_DIR}/source-numbers.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the veroedit authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${VEROEDIT_CPACK_OPTIONS})
include(CPack)
