# Build model shared by every target of the project.
#
# Every deliverable links its own copy of the utility and memory code, so all
# code is position independent and hidden unless marked FENU_EXPORT.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# ccache, when installed, serves every build directory of the machine from one
# cache (the user's cache directory), so a developer's own builds warm CI's.
# Paths are hashed relative to the source tree and the build directory is
# left out of the hash, so checkouts share entries (their debug information
# then names sources relative to the build directory).
find_program(FENU_CCACHE ccache)
if(FENU_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_fenu_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${FENU_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_fenu_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_fenu_launcher})
endif()
# lld links the large sanitized test binaries in about half the processor
# time of ld.bfd (a third of the wall time); linking is a fair share of a
# build on a small machine. Any other linker works the same where lld is missing.
find_program(FENU_LLD ld.lld)
if(FENU_LLD)
  add_link_options(-fuse-ld=lld)
endif()
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Sanitizers: Debug builds run under AddressSanitizer and UndefinedBehaviorSanitizer;
# FENU_SANITIZE=thread gives the ThreadSanitizer configuration.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_fenu_default_sanitize "address,undefined")
else()
  set(_fenu_default_sanitize "")
endif()
set(FENU_SANITIZE "${_fenu_default_sanitize}" CACHE STRING
    "Sanitizers for all code: address,undefined | thread | empty")

# FENU_FUZZ: the clang build of the fuzz targets (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer); it builds the libraries
# and fuzz/, no tests or benchmarks.
option(FENU_FUZZ "Build the libFuzzer targets with clang" OFF)
if(FENU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FENU_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  set(FENU_SANITIZE "" CACHE STRING "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(FENU_SANITIZE)
  add_compile_options(-fsanitize=${FENU_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${FENU_SANITIZE})
  if(FENU_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Warnings as errors on our own code only.
add_library(fenu_warnings INTERFACE)
target_compile_options(fenu_warnings INTERFACE -Wall -Wextra -Werror)
# g++ 12 reports a false -Wrestrict in optimised builds wherever a one-byte
# literal is prepended to a temporary std::string ("'" + std::to_string(k)):
# its inlined basic_string::insert looks like an overlapping memcpy to the
# middle end. Later releases no longer report it; only g++ 12 is silenced.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(fenu_warnings INTERFACE -Wno-restrict)
endif()

# FENU_LIB_UNITY: how many of a library's or module's source files are
# compiled as one unit. Each file alone spends most of its compile on the
# headers it shares with its neighbours, so the clean builds of scripts/test
# and scripts/fuzz take 8; the default 1 keeps each file alone, so an edit
# recompiles one file. Files that share a unit see each other's file-local
# names: a helper that two files need lives once in a header of their folder.
#
# A module linking a static library takes the objects it needs, and with a
# unit it takes all its files, with their thread-local variables, into its
# static TLS block, which dlopen has little room for (fenu_bench's one
# process loads every module). So in builds without sanitizers, the ones
# that run the benchmarks, a file that defines a thread_local compiles alone
# and a module's TLS block stays what it is with one file a unit.
set(FENU_LIB_UNITY 1 CACHE STRING "Library source files per compiled unit (1: each alone)")

# fenu_unity(<target>): compiles the target's sources FENU_LIB_UNITY to a unit.
function(fenu_unity target)
  if(NOT FENU_LIB_UNITY GREATER 1)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FENU_LIB_UNITY})
  if(NOT FENU_SANITIZE AND NOT FENU_FUZZ)
    # Once the folder's files are all added (fenucore's come from its subfolders).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL fenu_unity_tls_alone [[${target}]])")
  endif()
endfunction()

# fenu_unity_tls_alone(<target>): the target's files that define a
# thread_local compile alone.
function(fenu_unity_tls_alone target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      file(STRINGS "${path}" lines REGEX "thread_local")
      if(lines)
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# fenu_library(<name> [SHARED] SOURCES ... LIBS ...)
function(fenu_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    # clang's sanitizer runtime lives in the program that loads the module,
    # so a sanitized module of the clang build has undefined symbols.
    if(NOT FENU_FUZZ)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE fenu_warnings)
  fenu_unity(${name})
endfunction()

# fenu_module(<name> SOURCES ... LIBS ... [NO_STRING_EXPORTS] [EXTENSION])
#
# A shared module loaded at run time (database drivers, extension libraries):
# the file <name>.so, with its own copy of the utility code and, unless
# NO_STRING_EXPORTS, the string-allocator exports through which the host
# hands it the host's allocator. EXTENSION adds the extension-library frame
# and its exports (LibraryData, BindToParentContext, ReleaseLibrary).
function(fenu_module name)
  cmake_parse_arguments(ARG "NO_STRING_EXPORTS;EXTENSION" "" "SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(libs ${ARG_LIBS})
  if(NOT ARG_NO_STRING_EXPORTS)
    list(APPEND sources $<TARGET_OBJECTS:kvu_exports>)
  endif()
  if(ARG_EXTENSION)
    list(APPEND sources $<TARGET_OBJECTS:fenuextern_exports>)
    list(APPEND libs fenuextern)
  endif()
  fenu_library(${name} SHARED SOURCES ${sources} LIBS ${libs} kvuogm)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# Modules loaded by name at run time (the database drivers) are built into
# one folder. A program that loads them finds it through a link "lib" in its
# own folder, which the driver manager searches.
set(FENU_MODULE_DIR ${CMAKE_BINARY_DIR}/lib)

# fenu_loads_modules(<target> <module>...): gives the target's folder the
# link to FENU_MODULE_DIR, and builds the modules with the target.
function(fenu_loads_modules target)
  get_target_property(dir ${target} BINARY_DIR)
  file(CREATE_LINK ${FENU_MODULE_DIR} ${dir}/lib SYMBOLIC)
  add_dependencies(${target} ${ARGN})
endfunction()

# FENU_TESTS: which test files the test binaries are made of.
#   all      every test (the Debug build)
#   release  only the test files marked for the optimised build: those whose
#            text holds the line "// ctest: release" (tail calls, deep stacks:
#            what can differ between optimisation levels); their tests get the
#            label "release"
# The ThreadSanitizer build takes only the thread tests whatever this says.
set(FENU_TESTS "all" CACHE STRING "Test files to build: all | release")
set_property(CACHE FENU_TESTS PROPERTY STRINGS all release)

# FENU_TEST_UNITY: how many test files are compiled as one unit; 0 puts all
# of a binary's files into one, which shows at once any two that clash.
set(FENU_TEST_UNITY 8 CACHE STRING "Test files per compiled unit (0: all of a binary)")

# fenu_batch(<target> <size>): compiles the target's .cpp sources <size> to a
# unit (0: all in one unit), in their order. A unit includes its files by
# their path from the source tree's root, so every checkout of the same code
# compiles the same units and shares the compiler cache (CMake's own unity
# units name absolute paths, which differ between checkouts). As in CMake's
# unity builds, a file with compile options, definitions, flags or include
# directories of its own compiles alone, as do files outside the source
# tree or in the build tree.
function(fenu_batch target size)
  get_target_property(sources ${target} SOURCES)
  set(alone)
  set(paths)
  foreach(source IN LISTS sources)
    set(own FALSE)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      set(own TRUE)
    else()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
      string(FIND "${path}/" "${CMAKE_BINARY_DIR}/" in_build)
      if(relative MATCHES "^\\.\\./" OR in_build EQUAL 0)
        set(own TRUE)
      endif()
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                       SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(value "${source}" ${property})
        if(value)
          set(own TRUE)
        endif()
      endforeach()
    endif()
    if(own)
      list(APPEND alone "${source}")
    else()
      list(APPEND paths "${relative}")
    endif()
  endforeach()
  list(LENGTH paths count)
  if(size LESS_EQUAL 0)
    set(size ${count})
  endif()
  set(units)
  set(first 0)
  while(first LESS count)
    list(SUBLIST paths ${first} ${size} batch)
    list(LENGTH units n)
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_units/unit_${n}.cpp")
    set(text "/* ${target}: files compiled as one unit (fenu_batch) */\n")
    foreach(path IN LISTS batch)
      string(APPEND text "#include \"${path}\"\n")
    endforeach()
    # Written only when it changes, so a new configure recompiles nothing.
    file(WRITE "${unit}.new" "${text}")
    configure_file("${unit}.new" "${unit}" COPYONLY)
    file(REMOVE "${unit}.new")
    list(APPEND units "${unit}")
    math(EXPR first "${first} + ${size}")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${units})
endfunction()

# fenu_test(<name> SOURCES ... LIBS ... [ENVIRONMENT VAR=value ...])
#
# One GoogleTest binary per subsystem test folder, one CTest test per test
# suite (cmake/FenuTestDiscovery.cmake). Tests whose full name contains
# "Threaded" are the thread tests; the ThreadSanitizer build runs only those.
# ENVIRONMENT is set for every test of the binary.
function(fenu_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  set(threaded_only OFF)
  set(labels "")
  if(FENU_SANITIZE STREQUAL "thread")
    set(threaded_only ON)
    set(marker "Threaded")
  elseif(FENU_TESTS STREQUAL "release")
    set(labels "release")
    set(marker "// ctest: release")
  else()
    set(marker "")
  endif()
  # A subset build compiles only the test files holding the marker (and every
  # support file); a folder without any gets a binary that is never built, so
  # the folder's own settings of the target still apply.
  set(selected TRUE)
  if(marker)
    set(sources)
    set(selected FALSE)
    foreach(source IN LISTS ARG_SOURCES)
      if(source MATCHES "Test\\.cpp$")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        file(READ "${CMAKE_CURRENT_SOURCE_DIR}/${source}" text)
        string(FIND "${text}" "${marker}" at)
        if(at EQUAL -1)
          continue()
        endif()
        set(selected TRUE)
      endif()
      list(APPEND sources ${source})
    endforeach()
    set(ARG_SOURCES ${sources})
  endif()
  if(NOT selected)
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_unselected.cpp")
    file(WRITE "${empty}" "")
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES} "${empty}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock
                        GTest::gtest_main fenu_warnings)
  # Test files are compiled FENU_TEST_UNITY to a unit: each alone spends most
  # of its compile on the GoogleTest headers. So a test file's own helpers
  # need names of their own (or live in the folder's test support files).
  # The units are made once the directory is read, when every source
  # property is set.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL fenu_batch [[${name}]] [[${FENU_TEST_UNITY}]])")
  # Test binaries are not position independent: a test process starts in half
  # the time without the loader's million relative relocations. (The
  # ThreadSanitizer runtime wants position-independent executables.)
  if(NOT FENU_SANITIZE STREQUAL "thread")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # fenu_tests builds every test binary and nothing else (no benchmarks).
  if(NOT TARGET fenu_tests)
    add_custom_target(fenu_tests)
  endif()
  add_dependencies(fenu_tests ${name})
  # The suites are listed once the binary is linked; CTest reads them through
  # a wrapper written now, which also holds the tests' labels and environment.
  set(test_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${wrapper}"
    "set(fenu_test_labels [=[${labels}]=])\n"
    "set(fenu_test_environment [=[${ARG_ENVIRONMENT}]=])\n"
    "if(EXISTS [=[${test_file}]=])\n"
    "  include([=[${test_file}]=])\n"
    "else()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\n"
    "endif()\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>" -D "TEST_NAME=${name}"
            -D "TEST_FILE=${test_file}" -D "THREADED_ONLY=${threaded_only}"
            -P "${PROJECT_SOURCE_DIR}/cmake/FenuTestDiscovery.cmake"
    BYPRODUCTS "${test_file}" VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${wrapper}")
endfunction()

# fenu_fuzz_target(<name> SOURCES ... LIBS ...): a fuzz target, with its seed
# corpus in fuzz/corpus/<name>/. The clang build (FENU_FUZZ) makes it a
# libFuzzer binary (scripts/fuzz runs it). The AddressSanitizer build makes
# it a plain program around the same entry point (fuzz/FuzzReplay.cpp) and a
# test that runs the seed corpus and a fixed set of variants of each seed:
# every target is checked on every CI run without a build of its own.
function(fenu_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} fenu_warnings)
  if(FENU_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_link_libraries(${name} PRIVATE fenu_fuzz_replay)
  target_include_directories(${name} SYSTEM PRIVATE ${FENU_FUZZ_INCLUDE_DIR})
  add_test(NAME "fuzz/${name}"
           COMMAND ${name} -variants=${FENU_FUZZ_VARIANTS} "${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}")
endfunction()
