# libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer.
# Configure a build directory of its own with clang:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKELVA_FUZZ=ON -DKELVA_TESTS=OFF
#   cmake --build build-fuzz --target kelva_fuzz
# The targets land in build-fuzz/fuzz/; tools/fuzz.sh builds and runs them.
option(KELVA_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(KELVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KELVA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()

  # Coverage for libFuzzer and the sanitizers on every object; any
  # sanitizer finding stops the run so that libFuzzer keeps the input.
  set(KELVA_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

  # The sources of the programs' core and host layer once more, instrumented
  # (the libraries' own objects stay as the programs need them). The OS/2
  # build source brings time-slice routines that do nothing and no path
  # limit, so no DOS services are needed.
  set(KELVA_FUZZ_CORE_SOURCES app/build_os2.cc host/system_os2.cc)
  foreach(library kelva_core kelva_host kelva_host_file_system)
    if(TARGET ${library})
      get_target_property(library_sources ${library} SOURCES)
      list(APPEND KELVA_FUZZ_CORE_SOURCES ${library_sources})
    endif()
  endforeach()
  # The commands themselves and the report's model and renderers: no
  # target reaches them, so they are not compiled. A target that comes to
  # need one fails to link; take its source off this list then.
  list(FILTER KELVA_FUZZ_CORE_SOURCES EXCLUDE REGEX
    "/(app/entry|outbound/lost|outbound/flow_cache|report/check|report/report_[a-z]+|report/section|report/view)\\.cc$")
  # The programs' own build (g++) holds their sources to -Werror; a warning
  # that only clang gives shows here but does not stop the fuzzing.
  set(KELVA_FUZZ_CORE_WARNINGS ${KELVA_WARNINGS})
  list(REMOVE_ITEM KELVA_FUZZ_CORE_WARNINGS -Werror)
  # A static library: each target links only the objects that it calls.
  add_library(kelva_fuzz_core STATIC ${KELVA_FUZZ_CORE_SOURCES})
  target_include_directories(kelva_fuzz_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(kelva_fuzz_core PRIVATE ${KELVA_FUZZ_FLAGS} ${KELVA_FUZZ_CORE_WARNINGS})
  target_include_directories(kelva_fuzz_core PRIVATE ${LibArchive_INCLUDE_DIRS})

  # The flow-file target feeds its reader through a pipe from a thread.
  find_package(Threads REQUIRED)
  set(KELVA_FUZZ_TARGETS address file_name group text command_args flow_file packet_header bundle_packet
    link_state)
  set(KELVA_FUZZ_PROGRAMS)
  foreach(name ${KELVA_FUZZ_TARGETS})
    set(program ${name}_fuzz)
    add_executable(${program} fuzz/${program}.cc)
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${program} PRIVATE ${KELVA_FUZZ_FLAGS} ${KELVA_WARNINGS})
    target_link_options(${program} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${program} PRIVATE kelva_fuzz_core Threads::Threads LibArchive::LibArchive)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    list(APPEND KELVA_FUZZ_PROGRAMS ${program})
  endforeach()
  add_custom_target(kelva_fuzz DEPENDS ${KELVA_FUZZ_PROGRAMS})
endif()
