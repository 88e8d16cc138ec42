# The tests of the Windows build, run under Wine (CMAKE_CROSSCOMPILING_EMULATOR): the Windows
# platform layer's own tests, and the unit tests that do not depend on the platform. GoogleTest
# is built here for MinGW from Debian's sources (the googletest package).
set(VEROEDIT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${VEROEDIT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  if(VEROEDIT_REQUIRE_TESTS)
    message(FATAL_ERROR "The Windows tests need GoogleTest's sources in "
                        "${VEROEDIT_GOOGLETEST_SOURCE}: run tools/install-deps test")
  endif()
  message(STATUS "Tests not built: no GoogleTest sources in ${VEROEDIT_GOOGLETEST_SOURCE}")
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${VEROEDIT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Not the project's code: its warnings are its own.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
include(GoogleTest)

# Discovered when ctest runs, inside the Wine prefix that tools/wine-tests makes for the run.
function(veroedit_windows_tests target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${target} PRIVATE -static)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES LABELS ${ARGN})
endfunction()

file(GLOB WIN32_PLATFORM_TESTS CONFIGURE_DEPENDS platform/win32_*_test.cpp)
add_executable(win32_platform_tests ${WIN32_PLATFORM_TESTS})
target_link_libraries(win32_platform_tests PRIVATE veroedit_platform gtest_main)
veroedit_windows_tests(win32_platform_tests unit)
add_executable(print_command_line platform/print_command_line.cpp)
target_link_options(print_command_line PRIVATE -static)
set_target_properties(print_command_line PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                    ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(win32_platform_tests print_command_line)
