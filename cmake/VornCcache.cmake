# Compiles go through ccache when it is installed, with a cache outside the
# source tree and paths taken relative to the source root, so that a fresh
# clone in another folder reuses what an earlier build on this machine
# compiled. VORN_CCACHE=0 in the environment (or -DVORN_CCACHE=OFF) turns it off.
if(DEFINED ENV{VORN_CCACHE} AND "$ENV{VORN_CCACHE}" STREQUAL "0")
  set(vorn_ccache_default OFF)
else()
  set(vorn_ccache_default ON)
endif()
option(VORN_CCACHE "Compile through ccache when it is installed" ${vorn_ccache_default})
if(VORN_CCACHE)
  find_program(VORN_CCACHE_PROGRAM ccache)
  if(VORN_CCACHE_PROGRAM)
    if(DEFINED ENV{CCACHE_DIR} AND NOT "$ENV{CCACHE_DIR}" STREQUAL "")
      set(vorn_ccache_dir "$ENV{CCACHE_DIR}")
    else()
      set(vorn_ccache_dir "$ENV{HOME}/.cache/vorn-ccache")
    endif()
    # CI builds three configurations (plain, ASan+UBSan, TSan); at ccache's
    # default 5 GB the cache evicts one while the next builds, and the
    # following run compiles it again.
    if(DEFINED ENV{CCACHE_MAXSIZE} AND NOT "$ENV{CCACHE_MAXSIZE}" STREQUAL "")
      set(vorn_ccache_size "$ENV{CCACHE_MAXSIZE}")
    else()
      set(vorn_ccache_size "12G")
    endif()
    set(vorn_launcher ${CMAKE_COMMAND} -E env
        "CCACHE_DIR=${vorn_ccache_dir}"
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
        "CCACHE_NOHASHDIR=1"
        "CCACHE_MAXSIZE=${vorn_ccache_size}"
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${VORN_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${vorn_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${vorn_launcher})
    message(STATUS "Compiling through ccache (${vorn_ccache_dir})")
  endif()
endif()
