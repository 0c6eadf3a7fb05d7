# Warnings and sanitizers for every target of the project.
add_library(vorn_options INTERFACE)
target_compile_options(vorn_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
# Debug information is line tables only: backtraces, sanitizer reports and
# profiles still name every function, file and line, while the compiles take a
# third less time and the objects a quarter of the space of full -g.
# VORN_DEBUG_INFO=full keeps -g for stepping through variables in a debugger.
set(VORN_DEBUG_INFO lines CACHE STRING "Debug information: lines (line tables) or full")
if(VORN_DEBUG_INFO STREQUAL "lines")
  target_compile_options(vorn_options INTERFACE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()
target_include_directories(vorn_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(vorn_options INTERFACE Threads::Threads)
# LLVM's linker, when present, links the large test binaries with their debug
# information several times faster than the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VORN_HAVE_LLD)
if(VORN_HAVE_LLD)
  target_link_options(vorn_options INTERFACE -fuse-ld=lld)
endif()
if(VORN_SANITIZE)
  # -O1 keeps sanitizer builds quick to compile and to run.
  target_compile_options(vorn_options INTERFACE -fsanitize=${VORN_SANITIZE} -fno-omit-frame-pointer -O1)
  target_link_options(vorn_options INTERFACE -fsanitize=${VORN_SANITIZE})
  # Programs link at a fixed address: every check site's location record holds
  # pointers, and in a position-independent program each of them (three
  # million in the largest test binary) was relocated at every start, which
  # cost half a second per test process.
  target_link_options(vorn_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The programs (vorn-app, vorn_setup, Vrc) and what they look for beside
# themselves (setup-resources) share one folder of the build tree, so their
# defaults work there without options. Test binaries stay in their folders.
set(VORN_PROGRAM_DIR ${PROJECT_BINARY_DIR}/bin)

# Compiler flags for guest code built with the MIPS cross compiler (the demo
# cartridge, the code mods of the tests): the console's CPU and calling
# convention, no runtime library, no small-data or position-independent code.
set(VORN_MIPS_GUEST_FLAGS -O2 -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -msoft-float
    -mno-check-zero-division -ffreestanding -nostdlib -fno-builtin -fno-common
    -fno-asynchronous-unwind-tables -Wall -Wextra -Werror)

# vorn_mips_mod_objects(<target> <folder> <sources...>)
# Compiles MIPS C sources of test code mods with the cross compiler into
# <folder>/<name>.o before <target> builds; nothing when there is no cross
# compiler (the tests that need the objects skip). Without sibling calls: the
# recompiler takes a jump out of a function only to a function of the same
# module, so a call into the base game must stay a jal.
function(vorn_mips_mod_objects target folder)
  find_program(VORN_MIPS_GCC mips-linux-gnu-gcc)
  if(NOT VORN_MIPS_GCC)
    return()
  endif()
  set(objects)
  foreach(source IN LISTS ARGN)
    get_filename_component(stem ${source} NAME_WE)
    set(object ${folder}/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${VORN_MIPS_GCC} ${VORN_MIPS_GUEST_FLAGS} -fno-optimize-sibling-calls -I${PROJECT_SOURCE_DIR}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling the test code mod ${stem}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_custom_target(${target}_mips_mods DEPENDS ${objects})
  add_dependencies(${target} ${target}_mips_mods)
endfunction()

# vorn_program(<target>): puts a program into VORN_PROGRAM_DIR.
function(vorn_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_PROGRAM_DIR})
endfunction()

# vorn_library(NAME <target> [SOURCES_GLOB <globs...>] [DEPS <targets...>])
# One static library per folder; sources are every .cpp/.c below the folder
# except tests/ and the given exclusions.
function(vorn_library)
  cmake_parse_arguments(ARG "" "NAME" "GLOBS;EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_GLOBS)
    set(ARG_GLOBS *.cpp *.c)
  endif()
  set(patterns)
  foreach(glob IN LISTS ARG_GLOBS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${glob})
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${ARG_NAME} STATIC ${sources})
  target_link_libraries(${ARG_NAME} PUBLIC vorn_options ${ARG_DEPS})
endfunction()

# vorn_build_paths(<target> <name> <path> [<name> <path>...])
# Defines the functions vorn::build_paths::<name>() of testing/build_paths.h,
# returning the paths (generator expressions allowed), for <target> in one
# source generated into the build tree. The target's other sources name no
# folder of the clone or of the build tree, so they compile the same in every
# clone and ccache reuses their objects in another folder. An object library
# takes them from the programs that link it.
function(vorn_build_paths target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    return()
  endif()
  get_property(started TARGET ${target} PROPERTY VORN_BUILD_PATHS SET)
  if(NOT started)
    set(source ${PROJECT_BINARY_DIR}/build_paths/${target}.cpp)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
    # Written once the whole project is read, with every path of the target.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                                CALL vorn_write_build_paths [[${target}]] [[${source}]])")
  endif()
  while(ARGN)
    list(POP_FRONT ARGN name path)
    set_property(TARGET ${target} APPEND_STRING PROPERTY VORN_BUILD_PATHS
                 "const char* ${name}() { return \"${path}\"; }\n")
  endwhile()
endfunction()
function(vorn_write_build_paths target source)
  get_target_property(functions ${target} VORN_BUILD_PATHS)
  file(GENERATE OUTPUT ${source} CONTENT
       "#include \"testing/build_paths.h\"\nnamespace vorn::build_paths {\n${functions}}\n")
endfunction()

# The folders a test source may name: its tests/ folder and the build tree.
function(vorn_test_definitions target)
  vorn_build_paths(${target} test_source_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests binary_dir ${PROJECT_BINARY_DIR})
  # Tests that sample many random cases take fewer where every memory access
  # is checked (testing/sanitized_build.h).
  if(VORN_SANITIZE MATCHES "address|thread")
    target_compile_definitions(${target} PRIVATE VORN_SANITIZED_BUILD=1)
  endif()
endfunction()

# vorn_tests(NAME <binary> [DEPS <targets...>] [SUPPORT_LIBRARY <target>])
# Builds tests/*_test.cpp into one GoogleTest binary (label unit) and
# tests/*_e2e.cpp into another (label e2e), with tests/support/*.cpp in both,
# or, when SUPPORT_LIBRARY names a library built from them (because other
# targets use them too), linked to that instead. Every test case runs in its
# own process, because the runtime and the session start once per process.
function(vorn_tests)
  cmake_parse_arguments(ARG "" "NAME;SUPPORT_LIBRARY" "DEPS" ${ARGN})
  if(NOT VORN_BUILD_TESTS)
    return()
  endif()
  if(VORN_TEST_COMPONENTS)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" top_folder "${folder}")
    if(NOT folder IN_LIST VORN_TEST_COMPONENTS AND NOT top_folder IN_LIST VORN_TEST_COMPONENTS)
      return()
    endif()
  endif()
  file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_e2e.cpp)
  if(ARG_SUPPORT_LIBRARY)
    set(support_sources)
    list(APPEND ARG_DEPS ${ARG_SUPPORT_LIBRARY})
  else()
    file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  endif()
  # Support used by both binaries is compiled once, as objects linked into both.
  if(support_sources AND unit_sources AND e2e_sources)
    add_library(${ARG_NAME}_support OBJECT ${support_sources})
    target_link_libraries(${ARG_NAME}_support PUBLIC vorn_options ${ARG_DEPS} GTest::gtest GTest::gmock)
    list(APPEND ARG_DEPS ${ARG_NAME}_support)
    set(support_sources)
  endif()
  foreach(kind unit e2e)
    if(kind STREQUAL unit)
      set(sources ${unit_sources})
      set(target ${ARG_NAME})
    else()
      set(sources ${e2e_sources})
      set(target ${ARG_NAME}_e2e)
    endif()
    if(NOT sources)
      continue()
    endif()
    add_executable(${target} ${sources} ${support_sources})
    target_link_libraries(${target} PRIVATE vorn_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(VORN_SANITIZE MATCHES "thread")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/sanitizer_options/thread_sanitizer_defaults.c)
    endif()
    vorn_test_definitions(${target})
    set_property(GLOBAL APPEND PROPERTY VORN_${kind}_TEST_TARGETS ${target})
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${kind} TIMEOUT 300)
  endforeach()
endfunction()

# vorn_layering_test(NAME <test> FORBIDDEN <prefixes...>)
# A unit test that fails when a file of the current folder includes a header
# under one of the prefixes (the folders that build on this one), so that a
# dependency cycle between libraries cannot come back unnoticed.
function(vorn_layering_test)
  cmake_parse_arguments(ARG "" "NAME" "FORBIDDEN" ${ARGN})
  if(NOT VORN_BUILD_TESTS)
    return()
  endif()
  list(JOIN ARG_FORBIDDEN "," forbidden)
  add_test(NAME ${ARG_NAME}
           COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_CURRENT_SOURCE_DIR} -DFORBIDDEN=${forbidden}
                   -P ${PROJECT_SOURCE_DIR}/cmake/VornLayering.cmake)
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()

# vorn_benchmark(NAME <binary> SOURCES <files...> [DEPS <targets...>] [CTEST_ARGS <args...>]
#                [ONE_PROCESS_EACH <benchmarks...>])
# A Google Benchmark program; CTest runs it briefly under the label bench, with
# CTEST_ARGS (for example a filter that keeps one of several long cases) and
# half a second for the benchmarks that measure over the real clock.
# ONE_PROCESS_EACH names benchmarks that cannot share a process (each starts
# the one game a process may run): each gets a CTest entry of its own,
# <binary>.<benchmark>, that runs it alone and fails when it reports an error
# or when no benchmark has that name.
function(vorn_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;CTEST_ARGS;ONE_PROCESS_EACH" ${ARGN})
  if(NOT VORN_BUILD_BENCH)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE vorn_options ${ARG_DEPS} benchmark::benchmark)
  set(properties LABELS bench TIMEOUT 600 ENVIRONMENT VORN_BENCH_SECONDS=0.5)
  if(NOT ARG_ONE_PROCESS_EACH)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --benchmark_min_time=0.01 ${ARG_CTEST_ARGS})
    set_tests_properties(${ARG_NAME} PROPERTIES ${properties})
  endif()
  foreach(benchmark IN LISTS ARG_ONE_PROCESS_EACH)
    # The name, alone or with its arguments ("/iterations:1").
    add_test(NAME ${ARG_NAME}.${benchmark}
             COMMAND ${ARG_NAME} --benchmark_min_time=0.01 "--benchmark_filter=^${benchmark}(/|$)" ${ARG_CTEST_ARGS})
    set_tests_properties(${ARG_NAME}.${benchmark} PROPERTIES ${properties}
                         FAIL_REGULAR_EXPRESSION "ERROR OCCURRED;Failed to match any benchmarks")
  endforeach()
endfunction()

# vorn_use_mips_interpreter(<target>)
# Gives a test target the reference MIPS interpreter of testing/, also in a
# build that leaves the testing folder out.
function(vorn_use_mips_interpreter target)
  if("testing" IN_LIST VORN_COMPONENTS)
    target_link_libraries(${target} PRIVATE vorn_mips_interpreter)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/mips_interpreter/mips_interpreter.cpp)
  endif()
endfunction()

# vorn_link_flashram(<target>)
# Gives a target the FlashRAM save unit: its library, or in a build that
# leaves the desktop folder out, its two sources.
function(vorn_link_flashram target)
  if(TARGET vorn_flashram)
    target_link_libraries(${target} PRIVATE vorn_flashram)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/desktop/flashram.cpp
                   ${PROJECT_SOURCE_DIR}/desktop/flashram_save.cpp)
    target_link_libraries(${target} PRIVATE vorn_files)
  endif()
endfunction()

# vorn_use_hostile_files(<target>)
# Gives a test target the table of hostile files (testing/hostile_files/):
# the library is made by the first folder that asks for it, so that it
# exists in builds that leave the testing folder out too.
function(vorn_use_hostile_files target)
  if(NOT TARGET vorn_hostile_files)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testing/hostile_files/*.cpp)
    add_library(vorn_hostile_files STATIC ${sources})
    target_link_libraries(vorn_hostile_files PUBLIC vorn_options GTest::gtest)
  endif()
  target_link_libraries(${target} PRIVATE vorn_hostile_files)
endfunction()

# vorn_use_failing_flush(<target>)
# Gives a test target the failing flush (testing/failing_flush/): its fsync
# fails on demand. Made like the hostile files, by the first folder that asks.
function(vorn_use_failing_flush target)
  if(NOT TARGET vorn_failing_flush)
    add_library(vorn_failing_flush STATIC ${PROJECT_SOURCE_DIR}/testing/failing_flush/failing_flush.cpp)
    target_link_libraries(vorn_failing_flush PUBLIC vorn_options)
  endif()
  target_link_libraries(${target} PRIVATE vorn_failing_flush)
endfunction()
