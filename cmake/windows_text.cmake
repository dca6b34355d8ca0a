# Writes a text of the Windows package (cmake/package_windows.cmake):
#
#     cmake -DINPUT=in -DOUTPUT=out [-DMANDOC=mandoc] [-DVERSION=1.01] -P windows_text.cmake
#
# With MANDOC, INPUT is a manual page, rendered as plain ASCII text: the
# backspaces of bold and underlined letters taken out, leaving the letters.
# With VERSION, @VERSION@ in INPUT becomes it. Every line ends in CR LF.
cmake_minimum_required(VERSION 3.25)

if(MANDOC)
  execute_process(COMMAND ${MANDOC} -T ascii ${INPUT} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${INPUT}")
  endif()
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
else()
  file(READ ${INPUT} text)
endif()
if(VERSION)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
