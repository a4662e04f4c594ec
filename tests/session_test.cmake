# Where each test runs, from tests/sessions: a row per session with the label of its tests, the
# variable its script sets inside it and the command that starts it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sessions)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/sessions session_rows REGEX "^[^#]")
set(session_table_rows "")
foreach(row IN LISTS session_rows)
  string(REPLACE "|" ";" fields "${row}")
  list(TRANSFORM fields STRIP)
  list(GET fields 0 session)
  list(GET fields 1 label)
  list(GET fields 2 marker)
  list(GET fields 3 command)
  if(label STREQUAL "-")
    set(label "")
  endif()
  set(TEST_SESSION_${session}_LABEL "${label}")
  set(TEST_SESSION_${session}_FOUND TRUE)
  string(APPEND session_table_rows "    {\"${session}\", \"${marker}\", \"${command}\"},\n")
endforeach()
set(TEST_SESSION_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TEST_SESSION_INCLUDE_DIR}/tests/session_table.h CONTENT
"#pragma once
// Made by tests/session_test.cmake from tests/sessions.
namespace corvane::testing {
struct SessionRow {
  const char* name;
  const char* marker;
  const char* command;
};
inline constexpr SessionRow kSessions[] = {
@session_table_rows@};
}  // namespace corvane::testing
" @ONLY)

# session_test(<name> SESSION <session> [SOURCES <file>... | COMMAND <arg>...]
#              [SERIAL] [TIMEOUT <seconds>] [FILTER <gtest filter>] [LABEL <label>])
# With SOURCES, adds the test program <name> and its tests; with COMMAND, the test <name> that
# runs it; with neither, the tests of the program <name> again, in another session, named with
# the session first. The tests get the session's label (and LABEL, a kind of test); outside the
# session they skip and say where they run. SERIAL: they run alone.
function(session_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL" "SESSION;TIMEOUT;FILTER;LABEL"
    "SOURCES;COMMAND")
  if(NOT TEST_SESSION_${arg_SESSION}_FOUND)
    message(FATAL_ERROR "${name}: no session '${arg_SESSION}' in tests/sessions")
  endif()
  set(label ${TEST_SESSION_${arg_SESSION}_LABEL} ${arg_LABEL})
  # tests/support/session_main.cpp and in_session.sh exit with 77 outside the session.
  set(properties ENVIRONMENT CORVANE_TEST_SESSION=${arg_SESSION} SKIP_RETURN_CODE 77)
  if(label)
    list(LENGTH label labels)
    if(labels GREATER 1)
      message(FATAL_ERROR "${name}: a test of a session has no other label")
    endif()
    list(APPEND properties LABELS ${label})
  endif()
  if(arg_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()

  if(arg_COMMAND)
    add_test(NAME ${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/in_session.sh ${arg_SESSION} ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES ${properties})
    return()
  endif()
  set(discovery "")
  if(arg_SOURCES)
    add_executable(${name} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/session_main.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}
      ${TEST_SESSION_INCLUDE_DIR})
    target_link_libraries(${name} PRIVATE GTest::gtest)
    target_compile_definitions(${name} PRIVATE CORVANE_TEST_SESSION_NAME="${arg_SESSION}")
  else()
    list(APPEND discovery TEST_PREFIX ${arg_SESSION}.)
  endif()
  if(arg_FILTER)
    list(APPEND discovery TEST_FILTER ${arg_FILTER})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${discovery} PROPERTIES ${properties})
endfunction()
