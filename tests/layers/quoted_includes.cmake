# Every quoted include in src/ names its header as subsystem/header.h. A compiler looks for a
# quoted name next to the including file before it looks in the include folders, so a logic file
# that wrote "recovery_keeper.h" would find a window header beside it whatever the library's own
# include folder holds; written as logger/recovery_keeper.h it is stopped there.
# Run as: cmake -DSOURCE_DIR=<src> -P quoted_includes.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(offenders)
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/[a-z0-9_]+\\.h\"")
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
      list(APPEND offenders "${where}: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH sources checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "quoted includes that do not name their folder (subsystem/header.h):\n  ${listing}")
endif()
message(STATUS "every quoted include of ${checked} files names its folder")
