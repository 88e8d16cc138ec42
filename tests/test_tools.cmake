# The programs that some tests run beside veroedit, found when the build is configured. Each
# one missing is named here with the tests it leaves out; those tests then skip, saying why
# (the e2e tests through test_tools.hpp, the format check's test with CTest's skip code). With
# VEROEDIT_REQUIRE_TESTS (the presets, make test) a missing one stops the configure instead.
# VEROEDIT_TESTS_WITHOUT takes tools as missing that are there ("strace;tmux", or "all"), to
# see what a machine without them runs.
set(VEROEDIT_TESTS_WITHOUT "" CACHE STRING
    "Test tools to take as missing (strace, tmux, locales, clang-format-14, git, or all)")

find_program(VEROEDIT_STRACE strace)
find_program(VEROEDIT_TMUX tmux)
find_program(VEROEDIT_LOCALEDEF localedef)
find_program(VEROEDIT_LOCALE locale)
find_program(VEROEDIT_CLANG_FORMAT clang-format-14)
find_program(VEROEDIT_GIT git)
# localedef and locale come with the C library; the sources of the locale that the Latin-1
# tests make (fr_FR, and the ISO-8859-1 character map) with the locales package.
set(veroedit_i18n /usr/share/i18n)
if(DEFINED ENV{I18NPATH})
  set(veroedit_i18n $ENV{I18NPATH})
endif()
set(VEROEDIT_LATIN1_SOURCES "")
if(VEROEDIT_LOCALEDEF AND VEROEDIT_LOCALE AND EXISTS ${veroedit_i18n}/locales/fr_FR
   AND (EXISTS ${veroedit_i18n}/charmaps/ISO-8859-1.gz
        OR EXISTS ${veroedit_i18n}/charmaps/ISO-8859-1))
  set(VEROEDIT_LATIN1_SOURCES ${veroedit_i18n})
endif()

# tool | the Debian package | the variable holding where it is | the tests it leaves out
set(veroedit_test_tools
    "strace|strace|VEROEDIT_STRACE|the end-to-end tests that fail, kill or watch a system call (CutShortAdd.*, KillMidWrite.*, FailedAdd.FailedLastSyncSaysTheEditWasWritten, FailedAdd.AnUndoThatFailsStopsWhereTheNextOpenCanTakeItBack, UntouchedSave.*, Latin1Locale.ConversionsLoadedOnlyForOtherSets)"
    "tmux|tmux|VEROEDIT_TMUX|the screens compared with tmux (InTmux.*, InTmuxShell.*)"
    "locales|locales|VEROEDIT_LATIN1_SOURCES|the Latin-1 locale's tests (Latin1Locale.*), whose locale localedef makes from ${veroedit_i18n}/locales/fr_FR"
    "clang-format-14|clang-format-14|VEROEDIT_CLANG_FORMAT|the format check's own test (CheckFormat.*)"
    "git|git|VEROEDIT_GIT|the format check's cases in a git tree (in CheckFormat.*, which runs its other cases)")
set(veroedit_missing "")
set(veroedit_found "")
foreach(entry IN LISTS veroedit_test_tools)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 tool)
  list(GET entry 1 package)
  list(GET entry 2 variable)
  list(GET entry 3 tests)
  set(without OFF)
  if(tool IN_LIST VEROEDIT_TESTS_WITHOUT OR "all" IN_LIST VEROEDIT_TESTS_WITHOUT)
    set(without ON)
  endif()
  if(${variable} AND NOT without)
    set(VEROEDIT_TEST_${variable} "${${variable}}")
    list(APPEND veroedit_found ${tool})
  else()
    set(VEROEDIT_TEST_${variable} "")
    set(why "not found")
    if(without)
      set(why "taken as missing (VEROEDIT_TESTS_WITHOUT)")
    endif()
    string(APPEND veroedit_missing "\n  ${tool} (package ${package}) ${why}: skips ${tests}")
  endif()
endforeach()
list(JOIN veroedit_found ", " veroedit_found)
if(veroedit_found)
  message(STATUS "Test tools found: ${veroedit_found}")
endif()
if(veroedit_missing)
  if(VEROEDIT_REQUIRE_TESTS)
    message(FATAL_ERROR "The tests need these tools:${veroedit_missing}\n"
                        "tools/install-deps test installs them.")
  endif()
  message(WARNING "Test tools missing; the tests that need them skip, saying why:"
                  "${veroedit_missing}\ntools/install-deps test installs them.")
endif()

# Where the e2e tests find them (empty: missing).
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/test_tools.hpp CONTENT [[
// Made by the build (tests/test_tools.cmake): the test tools that the configure found, each
// empty where it is missing.
#pragma once

namespace e2e::tools {
inline constexpr const char* Strace = "@VEROEDIT_TEST_VEROEDIT_STRACE@";
inline constexpr const char* Tmux = "@VEROEDIT_TEST_VEROEDIT_TMUX@";
inline constexpr const char* Localedef = "@VEROEDIT_LOCALEDEF@";
inline constexpr const char* Locale = "@VEROEDIT_LOCALE@";
// The locales' sources (I18NPATH) for localedef; empty without the locales package.
inline constexpr const char* Latin1Sources = "@VEROEDIT_TEST_VEROEDIT_LATIN1_SOURCES@";
} // namespace e2e::tools
]] @ONLY)
