# The end-to-end tests: one CTest entry per test file of tests/e2e, so that
# ctest -j runs them side by side and reports each as it finishes. Each
# entry runs the programs of this build directory.
#
# The fault sweep takes longer than all the other files together (most of
# all under the sanitizers), so each of its tests is an entry of its own,
# found by asking pytest for the test ids when CMake configures.
find_program(KELVA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(KELVA_E2E_SPLIT test_faults)
set(KELVA_E2E_ENVIRONMENT
  "KELVA_BIN_DIR=${CMAKE_BINARY_DIR};KELVA_SOURCE_DIR=${CMAKE_SOURCE_DIR};KELVA_SANITIZED=$<BOOL:${KELVA_SANITIZE}>")

file(GLOB KELVA_E2E_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(file ${KELVA_E2E_FILES})
  get_filename_component(stem ${file} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${stem})
  set(ids)
  if(stem IN_LIST KELVA_E2E_SPLIT)
    execute_process(
      COMMAND ${KELVA_PYTHON} -m pytest --collect-only -q -p no:cacheprovider ${file}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e
      OUTPUT_VARIABLE collected
      RESULT_VARIABLE collect_result
      ERROR_QUIET)
    if(collect_result EQUAL 0)
      string(REGEX MATCHALL "${stem}\\.py::[^\n]+" ids "${collected}")
    endif()
    # The entries change when the tests of the file do.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()

  if(ids)
    foreach(id ${ids})
      string(REGEX REPLACE "^${stem}\\.py::" "" test ${id})
      add_test(NAME e2e_${name}.${test}
        COMMAND ${KELVA_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/e2e/${id})
      # The sweep first: it takes longest.
      set_tests_properties(e2e_${name}.${test} PROPERTIES
        ENVIRONMENT "${KELVA_E2E_ENVIRONMENT}" LABELS e2e TIMEOUT 1200 COST 1000)
    endforeach()
  else()
    add_test(NAME e2e_${name} COMMAND ${KELVA_PYTHON} -m pytest -q -p no:cacheprovider ${file})
    set_tests_properties(e2e_${name} PROPERTIES ENVIRONMENT "${KELVA_E2E_ENVIRONMENT}" LABELS e2e TIMEOUT 1200)
  endif()
endforeach()
