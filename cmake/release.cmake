# The version and its date come from one place: the top heading of NEWS.md, "## 1.1
# (2027-01-03)". Each change adds its line under that heading, and a release gives it its date;
# the build takes both from there (the program's --version, the man page's date, the package's
# changelog, make dist's tarball), so they cannot disagree.
#
# Included before project(): sets VEROEDIT_RELEASE_VERSION and VEROEDIT_RELEASE_DATE (YYYY-MM-DD).
# Run as a script (cmake -P cmake/release.cmake), prints "VERSION DATE".
set(VEROEDIT_NEWS ${CMAKE_CURRENT_LIST_DIR}/../NEWS.md)
set(veroedit_release_heading "^## ([0-9]+\\.[0-9]+(\\.[0-9]+)?) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
file(STRINGS ${VEROEDIT_NEWS} veroedit_headings REGEX "^## ")
list(GET veroedit_headings 0 veroedit_top)
if(NOT veroedit_top MATCHES "${veroedit_release_heading}")
  message(FATAL_ERROR "NEWS.md: the top heading \"${veroedit_top}\" is not "
                      "\"## VERSION (YYYY-MM-DD)\"")
endif()
set(VEROEDIT_RELEASE_VERSION ${CMAKE_MATCH_1})
set(VEROEDIT_RELEASE_DATE ${CMAKE_MATCH_3})
# The copyright's years: from the first release's to this one's ("2026-2027"), for --version,
# the man page and the package's copyright file. LICENSE carries the same line, checked below.
string(SUBSTRING ${VEROEDIT_RELEASE_DATE} 0 4 veroedit_last_year)
list(GET veroedit_headings -1 veroedit_first)
if(veroedit_first MATCHES "\\(([0-9][0-9][0-9][0-9])-[0-9-]+\\)$"
   AND NOT CMAKE_MATCH_1 STREQUAL veroedit_last_year)
  set(VEROEDIT_COPYRIGHT_YEARS ${CMAKE_MATCH_1}-${veroedit_last_year})
else()
  set(VEROEDIT_COPYRIGHT_YEARS ${veroedit_last_year})
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  message("${VEROEDIT_RELEASE_VERSION} ${VEROEDIT_RELEASE_DATE}")
  return()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEROEDIT_NEWS})

# LICENSE's copyright line is the one copy of the years written by hand; a release in a new
# year is stopped here until it says so too.
set(VEROEDIT_COPYRIGHT_LINE "Copyright (c) ${VEROEDIT_COPYRIGHT_YEARS} the veroedit authors")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../LICENSE veroedit_license_copyright REGEX "^Copyright ")
if(NOT veroedit_license_copyright STREQUAL VEROEDIT_COPYRIGHT_LINE)
  message(FATAL_ERROR "LICENSE: the copyright line \"${veroedit_license_copyright}\" should be "
                      "\"${VEROEDIT_COPYRIGHT_LINE}\" (the years of NEWS.md's releases)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)

# veroedit_date_stamp(<out> <YYYY-MM-DD> <format>): the day's midnight UTC formatted as
# string(TIMESTAMP) does, through the SOURCE_DATE_EPOCH that it reads.
function(veroedit_date_stamp out date format)
  string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$" ignored "${date}")
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  # Days since 1970-01-01 of a date of the Gregorian calendar, years counted from March.
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400")
  set(had OFF)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had ON)
  endif()
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP stamp "${format}" UTC)
  if(had)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${stamp}" PARENT_SCOPE)
endfunction()
