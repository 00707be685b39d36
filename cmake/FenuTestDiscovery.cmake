# Run in script mode after a test binary is linked: lists the binary's tests
# and writes one CTest test per test suite (not per test), so a test run
# starts a few hundred processes instead of a thousand. Each test runs
# `<binary> --gtest_filter=<Suite>.*`.
#
#   -D TEST_EXECUTABLE=<path>   the GoogleTest binary
#   -D TEST_NAME=<name>         the binary's name, the prefix of every test name
#   -D TEST_FILE=<path>         the CTest include file to write
#   -D THREADED_ONLY=ON|OFF     keep only the tests whose full name holds "Threaded"
#
# The labels and environment of every test come from the variables
# fenu_test_labels and fenu_test_environment, which the including wrapper sets.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${errors}")
endif()

# The listing: "Suite." on a line of its own (a comment may follow), then
# "  Test" per test (a comment may follow).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(all_${key} TRUE)
    set(any_${key} FALSE)
    list(APPEND suites "${suite}")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    if(NOT THREADED_ONLY OR "${suite}.${CMAKE_MATCH_1}" MATCHES "Threaded")
      set(any_${key} TRUE)
    else()
      set(all_${key} FALSE)
    endif()
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(NOT any_${key})
    continue()
  endif()
  if(all_${key})
    set(filter "${suite}.*")
  else()
    # Only the thread tests of a suite whose own name does not say Threaded.
    set(filter "${suite}.*Threaded*")
  endif()
  set(name "${TEST_NAME}/${suite}")
  string(APPEND script "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${filter}]=])\n")
  string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES LABELS \"\${fenu_test_labels}\""
                       " ENVIRONMENT \"\${fenu_test_environment}\" TIMEOUT 1200)\n")
endforeach()
file(WRITE "${TEST_FILE}" "${script}")
