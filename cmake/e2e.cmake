# The end-to-end tests: one CTest entry per test file of tests/e2e, so that
# ctest -j runs them side by side and reports each as it finishes. Each
# entry runs the programs of this build directory: in the Windows build
# tree kelvaw.exe under Wine (KELVA_WINDOWS=1), with the Windows-only
# tests and their helper programs, built here with the MinGW toolchain.
#
# A file whose tests take long is split, so that one file does not hold up
# the end of a test run while the other cores wait: the fault sweep, the
# runs beside a mailer, those beside binkd and those beside a real tosser
# into one entry per test (each parameter set apart), the reliability tests
# into one entry per test function. The entries are found by asking pytest
# for the test ids when CMake configures.
find_program(KELVA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(KELVA_E2E_SPLIT test_faults test_mailer test_binkd test_tosser)
set(KELVA_E2E_SPLIT_BY_FUNCTION test_reliability)
# Python keeps its compiled modules, and pytest its rewritten test files, in
# the build directory: each entry starts a pytest of its own, and compiling
# them again took a third of its start.
set(KELVA_E2E_ENVIRONMENT
  "KELVA_BIN_DIR=${CMAKE_BINARY_DIR};KELVA_SOURCE_DIR=${CMAKE_SOURCE_DIR};KELVA_SANITIZED=$<BOOL:${KELVA_SANITIZE}>"
  "PYTHONDONTWRITEBYTECODE=;PYTHONPYCACHEPREFIX=${CMAKE_BINARY_DIR}/pycache")
set(KELVA_E2E_COLLECT ${KELVA_PYTHON})
if(WIN32)
  list(APPEND KELVA_E2E_ENVIRONMENT "KELVA_WINDOWS=1")
  set(KELVA_E2E_COLLECT ${CMAKE_COMMAND} -E env KELVA_WINDOWS=1 ${KELVA_PYTHON})
  # A program that sends Ctrl-C to the console of the program it runs, and
  # one that holds a file open against other writers.
  foreach(helper console_ctrl hold_file)
    add_executable(kelva_e2e_${helper} tests/e2e/windows/${helper}.cc)
    set_target_properties(kelva_e2e_${helper} PROPERTIES OUTPUT_NAME ${helper})
    target_link_libraries(kelva_e2e_${helper} PRIVATE kelva_warnings)
    target_link_options(kelva_e2e_${helper} PRIVATE -municode)
  endforeach()
endif()

# The rough seconds of the longer entries under the sanitizers (the signal
# sweep's on the plain build, where it runs), as measured, so that ctest
# starts the longest first even in a fresh build directory (it has no
# times of earlier runs there). Entries not named here come after them.
set(KELVA_E2E_COST
  "faults.test_signal_at_every_operation=40"
  "mailer.test_lost_runs_beside_a_tosser_attach_nothing=30"
  "reliability.test_signals_at_random_moments=25"
  "reliability.test_memory_stays_bounded=20"
  "monitoring=25"
  "entry=20"
  "mailer.test_lost_beside_a_mailer=5"
  "view=6"
  "lost=9"
  "binkd.test_link_in_a_session_is_busy=6")

# The labels of the entries besides e2e: the golden cases, the signal
# sweep, the soak tests (repetitions that KELVA_SOAK scales) and the
# package.
set(KELVA_E2E_LABELS
  "golden=golden"
  "faults.test_signal_at_every_operation=signals"
  "mailer.test_lost_runs_beside_a_tosser_attach_nothing=soak"
  "reliability.test_signals_at_random_moments=soak"
  "package=package")

# The value for entry $name (e2e_ left off) in the table $table above,
# matched by its leading part, the last match counting; $default when the
# table does not name it.
function(kelva_e2e_lookup table name default out)
  set(value ${default})
  foreach(pair ${${table}})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 prefix)
    string(FIND "${name}" "${prefix}" at)
    if(at EQUAL 0)
      list(GET pair 1 value)
    endif()
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Adds entry e2e_$name that runs pytest on $target (a file or a test id).
function(kelva_e2e_test name target)
  kelva_e2e_lookup(KELVA_E2E_COST ${name} 0 cost)
  kelva_e2e_lookup(KELVA_E2E_LABELS ${name} "" label)
  set(labels e2e ${label})
  add_test(NAME e2e_${name} COMMAND ${KELVA_PYTHON} -m pytest -q -p no:cacheprovider ${target})
  set_tests_properties(e2e_${name} PROPERTIES ENVIRONMENT "${KELVA_E2E_ENVIRONMENT}" LABELS "${labels}"
    TIMEOUT 1200 COST ${cost})
endfunction()

file(GLOB KELVA_E2E_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
if(NOT WIN32)
  list(FILTER KELVA_E2E_FILES EXCLUDE REGEX "/test_windows\\.py$")
endif()
foreach(file ${KELVA_E2E_FILES})
  get_filename_component(stem ${file} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${stem})
  set(ids)
  if(stem IN_LIST KELVA_E2E_SPLIT OR stem IN_LIST KELVA_E2E_SPLIT_BY_FUNCTION)
    execute_process(
      COMMAND ${KELVA_E2E_COLLECT} -m pytest --collect-only -q -p no:cacheprovider ${file}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e
      OUTPUT_VARIABLE collected
      RESULT_VARIABLE collect_result
      ERROR_QUIET)
    if(collect_result EQUAL 0)
      string(REGEX MATCHALL "${stem}\\.py::[^\n]+" ids "${collected}")
      if(stem IN_LIST KELVA_E2E_SPLIT_BY_FUNCTION)
        # pytest runs every parameter set of a function named without one.
        list(TRANSFORM ids REPLACE "\\[.*$" "")
        list(REMOVE_DUPLICATES ids)
      endif()
    endif()
    # The entries change when the tests of the file do.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()

  if(ids)
    foreach(id ${ids})
      string(REGEX REPLACE "^${stem}\\.py::" "" test ${id})
      kelva_e2e_test(${name}.${test} ${CMAKE_SOURCE_DIR}/tests/e2e/${id})
    endforeach()
  else()
    kelva_e2e_test(${name} ${file})
  endif()
endforeach()
