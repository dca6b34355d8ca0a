# Checks of the tree that run in CTest beside the tests: the include layers
# and the calls that each layer may make, the manual page on every groff
# device, the Debian package (lintian), the formatting and clang-tidy. A
# tool that is not installed leaves its check out. They look at the
# sources and the shipped build, so a sanitizer or coverage build turns
# them off (KELVA_CHECKS).
option(KELVA_CHECKS "Add the checks of the sources and the package to CTest" ON)

if(KELVA_TESTS AND KELVA_CHECKS)
  # Every folder includes only folders below it, and no modules include
  # each other.
  add_test(NAME include_layers COMMAND ${KELVA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${CMAKE_SOURCE_DIR})
  add_test(NAME include_layers_selftest
    COMMAND ${KELVA_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tools/check_layers_test.py)
  # Only app/ ends the program, and only host/ calls the system's files,
  # directories, signals and clock.
  add_test(NAME layer_calls COMMAND ${KELVA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/check_layers.py --calls ${CMAKE_SOURCE_DIR})
  set_tests_properties(include_layers include_layers_selftest layer_calls PROPERTIES LABELS checks)

  # The manual page without a warning on the default device and on UTF-8.
  find_program(KELVA_GROFF groff)
  if(KELVA_GROFF)
    add_test(NAME man_groff COMMAND ${KELVA_GROFF} -man -ww -z ${CMAKE_SOURCE_DIR}/doc/kelva.1)
    add_test(NAME man_groff_utf8 COMMAND ${KELVA_GROFF} -man -ww -z -Tutf8 ${CMAKE_SOURCE_DIR}/doc/kelva.1)
    # groff reports a warning but still exits 0.
    set_tests_properties(man_groff man_groff_utf8 PROPERTIES FAIL_REGULAR_EXPRESSION "warning|error" LABELS checks)
  endif()

  # The Debian package as cpack makes it, without a lintian error.
  find_program(KELVA_LINTIAN lintian)
  if(KELVA_LINTIAN)
    add_test(NAME lintian COMMAND bash ${CMAKE_SOURCE_DIR}/tools/lint_package.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(lintian PROPERTIES LABELS "checks;package" TIMEOUT 600)
  endif()

  # Every source formatted as .clang-format says, by the pinned version.
  find_program(KELVA_CLANG_FORMAT clang-format-14)
  if(KELVA_CLANG_FORMAT)
    add_test(NAME format COMMAND bash ${CMAKE_SOURCE_DIR}/tools/format.sh --check)
    set_tests_properties(format PROPERTIES LABELS checks ENVIRONMENT "CLANG_FORMAT=${KELVA_CLANG_FORMAT}")
  endif()

  # clang-tidy over the program's sources, as configured in .clang-tidy; it
  # needs the compile commands, which the presets export.
  find_program(KELVA_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
  if(KELVA_CLANG_TIDY AND CMAKE_EXPORT_COMPILE_COMMANDS)
    add_test(NAME clang_tidy COMMAND bash ${CMAKE_SOURCE_DIR}/tools/clang_tidy.sh ${CMAKE_BINARY_DIR})
    # The longest check: started first, so that the other tests share the
    # remaining cores meanwhile (it runs one clang-tidy per core itself). A
    # source found clean is checked again only once what decides its
    # findings has changed (see tools/clang_tidy.sh).
    set_tests_properties(clang_tidy PROPERTIES LABELS checks TIMEOUT 1800 COST 900)
  endif()
endif()
