# The same tree makes the same programs and packages, byte for byte, in any folder and on any
# day.
#
# The folder: the sources' names that the failure address is looked up by (__builtin_FILE)
# are taken relative to the tree's top (src/app/selection.cpp), so the program holds no path
# of the build. The debug information keeps its full paths, for a debugger to find the sources
# (the release build, which makes the package, has none).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
endif()

# The day: a package's files and archives are dated with SOURCE_DATE_EPOCH, the caller's when
# set (at the configure or at cpack), else the release's day from NEWS.md. CPack reads it from
# its environment, which the project's CPack options file sets.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VEROEDIT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  veroedit_date_stamp(VEROEDIT_SOURCE_DATE_EPOCH ${VEROEDIT_RELEASE_DATE} "%s")
endif()
set(VEROEDIT_CPACK_OPTIONS ${CMAKE_BINARY_DIR}/CPackOptions.cmake)
file(CONFIGURE OUTPUT ${VEROEDIT_CPACK_OPTIONS} CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "@VEROEDIT_SOURCE_DATE_EPOCH@")
endif()
]] @ONLY)

# The modes of the folders that an install or CPack makes are the builder's umask's (the
# default directory permissions pass through it), so `make package` and tools/check-package
# run cpack under umask 022, as dpkg-buildpackage does.
