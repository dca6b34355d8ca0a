# The Windows package: kelva-VERSION-win64.zip, made by cpack -G ZIP in the
# Windows build directory (tools/package.sh --windows). It holds, in one
# folder of its own name:
#
#   kelvaw.exe   stripped; linked statically (cmake/mingw-w64.cmake), so
#                that it needs no DLL but those that come with Windows
#   kelva.txt    the manual page as plain text
#   LICENSE.txt  the licence
#   README.txt   for Windows users (doc/windows/README.txt.in)
#
# The texts get CR LF line ends, as Notepad and the console's type show
# them. The manual is rendered with mandoc, as the tests read it; where
# mandoc is missing the texts are not made and the package cannot be.

install(TARGETS kelvaw RUNTIME DESTINATION .)

find_program(KELVA_MANDOC mandoc)
if(KELVA_MANDOC)
  set(KELVA_WINDOWS_TEXTS ${CMAKE_BINARY_DIR}/windows-texts)
  file(MAKE_DIRECTORY ${KELVA_WINDOWS_TEXTS})
  set(KELVA_TEXT_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake)
  add_custom_command(
    OUTPUT ${KELVA_WINDOWS_TEXTS}/kelva.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/doc/kelva.1 -DOUTPUT=${KELVA_WINDOWS_TEXTS}/kelva.txt
      -DMANDOC=${KELVA_MANDOC} -P ${KELVA_TEXT_SCRIPT}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/kelva.1 ${KELVA_TEXT_SCRIPT}
    COMMENT "Rendering the manual page as text"
    VERBATIM)
  add_custom_command(
    OUTPUT ${KELVA_WINDOWS_TEXTS}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/LICENSE -DOUTPUT=${KELVA_WINDOWS_TEXTS}/LICENSE.txt
      -P ${KELVA_TEXT_SCRIPT}
    DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${KELVA_TEXT_SCRIPT}
    VERBATIM)
  add_custom_command(
    OUTPUT ${KELVA_WINDOWS_TEXTS}/README.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/doc/windows/README.txt.in
      -DOUTPUT=${KELVA_WINDOWS_TEXTS}/README.txt -DVERSION=${PROJECT_VERSION} -P ${KELVA_TEXT_SCRIPT}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/windows/README.txt.in ${KELVA_TEXT_SCRIPT}
    VERBATIM)
  add_custom_target(kelva_windows_texts ALL DEPENDS
    ${KELVA_WINDOWS_TEXTS}/kelva.txt ${KELVA_WINDOWS_TEXTS}/LICENSE.txt ${KELVA_WINDOWS_TEXTS}/README.txt)
  install(FILES ${KELVA_WINDOWS_TEXTS}/kelva.txt ${KELVA_WINDOWS_TEXTS}/LICENSE.txt
    ${KELVA_WINDOWS_TEXTS}/README.txt DESTINATION .)
else()
  message(STATUS "mandoc not found: no manual as text, and no Windows package")
endif()

set(CPACK_PACKAGE_NAME kelva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KELVA contributors")
set(CPACK_PACKAGE_FILE_NAME kelva-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
