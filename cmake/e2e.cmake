# The end-to-end tests: one CTest entry per test file of tests/e2e, so that
# ctest -j runs them side by side and reports each as it finishes. Each
# entry runs the programs of this build directory.
find_program(KELVA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
file(GLOB KELVA_E2E_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(file ${KELVA_E2E_FILES})
  get_filename_component(stem ${file} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${stem})
  add_test(NAME e2e_${name}
    COMMAND ${KELVA_PYTHON} -m pytest -q -p no:cacheprovider ${file})
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "KELVA_BIN_DIR=${CMAKE_BINARY_DIR};KELVA_SOURCE_DIR=${CMAKE_SOURCE_DIR};KELVA_SANITIZED=$<BOOL:${KELVA_SANITIZE}>"
    LABELS e2e
    TIMEOUT 1200)
endforeach()
# The fault sweep takes longest by far: start it first, before ctest has
# timed a run of its own.
if(TEST e2e_faults)
  set_tests_properties(e2e_faults PROPERTIES COST 1000)
endif()
