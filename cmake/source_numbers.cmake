# The failure address names the source file of the failing statement by number. The numbers
# come from the build: the program's source files under src/, in alphabetical order, from 1.
# A new, renamed or removed file takes or gives up its number with no list kept by hand.
#
# veroedit_number_sources(<target> <source>...) writes the table that src/console/failure.cpp
# includes, and source-numbers.txt beside the program for whoever reads an address.
function(veroedit_number_sources target)
  set(relative "")
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR}/src ${source})
    list(APPEND relative ${path})
  endforeach()
  list(SORT relative)
  set(table "// Made by the build (cmake/source_numbers.cmake): the program's sources by number.\n")
  set(listing "")
  set(number 0)
  foreach(path IN LISTS relative)
    math(EXPR number "${number} + 1")
    math(EXPR hex "${number}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 hex)
    string(TOUPPER "${hex}" hex)
    string(LENGTH "${hex}" digits)
    while(digits LESS 4)
      string(PREPEND hex "0")
      math(EXPR digits "${digits} + 1")
    endwhile()
    string(APPEND table "\"${path}\",\n")
    string(APPEND listing "${hex} ${path}\n")
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/generated)
  file(CONFIGURE OUTPUT ${dir}/source_numbers.inc CONTENT "${table}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/source-numbers.txt CONTENT "${listing}")
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
