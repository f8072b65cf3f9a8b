# Host build: the firmware sources as a library over the virtual board's seams, the virtual
# board itself, qmb512-vboard, the tests and the benchmarks.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

option(QMB_CODE_COVERAGE "Instrument the firmware's sources for code coverage (clang)" OFF)

if(QMB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The host runs the board's console: the PS UART and the debug channel.
qmb_console_header(${CMAKE_BINARY_DIR}/board 0xFF000000 true)
list(APPEND QMB_FW_INCLUDES ${CMAKE_BINARY_DIR}/board)

enable_testing()
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(tomlplusplus REQUIRED) # scenario files
# The CPU emulation library, the board image's engine: its headers only. The image engine
# loads the library itself when a run first starts it (engines/image/emulation_library.cpp),
# so that the runs without a board image do without its resident memory.
pkg_check_modules(UNICORN REQUIRED unicorn)

# The virtual board, the host engine among its parts (vboard/engines/host: the calls that the
# firmware's HAL makes on the host, and the state their inline fast path reads).
file(GLOB_RECURSE QMB_VBOARD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/vboard/*.cpp)
list(FILTER QMB_VBOARD_SOURCES EXCLUDE REGEX "/vboard/cli/(report_)?main\\.cpp$|/vboard/coverage/")
add_library(qmb512_vboard STATIC ${QMB_VBOARD_SOURCES})
target_include_directories(qmb512_vboard PUBLIC ${QMB_FW_INCLUDES} ${CMAKE_SOURCE_DIR}/vboard/engines/host
  ${CMAKE_SOURCE_DIR}/vboard ${CMAKE_SOURCE_DIR})
target_include_directories(qmb512_vboard SYSTEM PRIVATE ${UNICORN_INCLUDE_DIRS})
target_link_libraries(qmb512_vboard PRIVATE tomlplusplus::tomlplusplus ${CMAKE_DL_LIBS})
target_compile_options(qmb512_vboard PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(qmb512_vboard PRIVATE QMB512_VERSION="${PROJECT_VERSION}")

# The firmware, over the host engine's seams. Its entry is renamed so that it can live beside
# the host program's own main.
add_library(qmb512_firmware STATIC ${QMB_FW_COMMON})
target_link_libraries(qmb512_firmware PUBLIC qmb512_vboard)
target_compile_options(qmb512_firmware PRIVATE ${QMB_FW_WARNINGS})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/main.cpp PROPERTIES
  COMPILE_DEFINITIONS "main=qmb512_firmware_main")
if(QMB_CODE_COVERAGE)
  # Clang's source-based coverage of the firmware's sources alone. The programs take their
  # profile themselves (vboard/code_coverage/host_profile.cpp): the runtime's own file at
  # exit goes to /dev/null unless LLVM_PROFILE_FILE names one.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QMB_CODE_COVERAGE needs clang (the host-coverage preset selects it)")
  endif()
  target_compile_options(qmb512_firmware PRIVATE -fprofile-instr-generate=/dev/null -fcoverage-mapping)
  target_link_options(qmb512_firmware INTERFACE -fprofile-instr-generate)
endif()

# Code coverage: the board image's line table through elfutils' DWARF reader; the reports
# through genhtml, and in the instrumented build through the compiler's own profile tools
# (of its version). Each is run by the full path found here.
pkg_check_modules(LIBDW REQUIRED libdw)
target_include_directories(qmb512_vboard SYSTEM PRIVATE ${LIBDW_INCLUDE_DIRS})
target_link_libraries(qmb512_vboard PRIVATE ${LIBDW_LIBRARIES})
find_program(QMB_GENHTML genhtml)
if(QMB_CODE_COVERAGE)
  string(REGEX MATCH "^[0-9]+" QMB_CLANG_MAJOR ${CMAKE_CXX_COMPILER_VERSION})
  find_program(QMB_LLVM_PROFDATA NAMES llvm-profdata-${QMB_CLANG_MAJOR} llvm-profdata REQUIRED)
  find_program(QMB_LLVM_COV NAMES llvm-cov-${QMB_CLANG_MAJOR} llvm-cov REQUIRED)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/vboard/code_coverage/tool_run.cpp PROPERTIES COMPILE_DEFINITIONS
  "QMB_LLVM_PROFDATA=\"${QMB_LLVM_PROFDATA}\";QMB_LLVM_COV=\"${QMB_LLVM_COV}\";QMB_GENHTML=\"$<$<BOOL:${QMB_GENHTML}>:${QMB_GENHTML}>\"")
set_source_files_properties(${CMAKE_SOURCE_DIR}/vboard/code_coverage/line_coverage.cpp PROPERTIES COMPILE_DEFINITIONS
  "QMB_SOURCE_ROOT=\"${CMAKE_SOURCE_DIR}\"")

add_executable(qmb512-vboard ${CMAKE_SOURCE_DIR}/vboard/cli/main.cpp)
target_link_libraries(qmb512-vboard PRIVATE qmb512_vboard qmb512_firmware)
target_compile_options(qmb512-vboard PRIVATE -Wall -Wextra -Werror)

# The fault campaign tool: every fault of a campaign file on the virtual board, each in a
# worker process of its own.
file(GLOB QMB_COVERAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/vboard/coverage/*.cpp)
list(FILTER QMB_COVERAGE_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(qmb512_coverage STATIC ${QMB_COVERAGE_SOURCES})
target_link_libraries(qmb512_coverage PUBLIC qmb512_vboard PRIVATE tomlplusplus::tomlplusplus)
target_compile_options(qmb512_coverage PRIVATE -Wall -Wextra -Werror)

add_executable(qmb512-coverage ${CMAKE_SOURCE_DIR}/vboard/coverage/main.cpp)
target_link_libraries(qmb512-coverage PRIVATE qmb512_coverage qmb512_firmware)
target_compile_options(qmb512-coverage PRIVATE -Wall -Wextra -Werror)

# qmb512-report: the same reports from a real board's console capture.
add_executable(qmb512-report ${CMAKE_SOURCE_DIR}/vboard/cli/report_main.cpp)
target_link_libraries(qmb512-report PRIVATE qmb512_vboard)
target_compile_options(qmb512-report PRIVATE -Wall -Wextra -Werror)

# Tests: one binary, every TEST a CTest test.
file(GLOB_RECURSE QMB_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
add_executable(qmb512-tests ${QMB_TEST_SOURCES})
target_include_directories(qmb512-tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(qmb512-tests PRIVATE qmb512_coverage qmb512_vboard qmb512_firmware GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_options(qmb512-tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
set(QMB_TARGET_IMAGE ${CMAKE_SOURCE_DIR}/build/target/qmb512-boardtest.elf CACHE FILEPATH
  "The board image that the image tests read (built by the target preset)")
target_compile_definitions(qmb512-tests PRIVATE
  QMB_VBOARD_EXE="$<TARGET_FILE:qmb512-vboard>" QMB_REPORT_EXE="$<TARGET_FILE:qmb512-report>"
  QMB_COVERAGE_EXE="$<TARGET_FILE:qmb512-coverage>" QMB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QMB_TARGET_IMAGE="${QMB_TARGET_IMAGE}")
add_dependencies(qmb512-tests qmb512-vboard qmb512-report qmb512-coverage)
if(QMB_SANITIZE)
  # Tests that run the image engine at length leave it to the plain host build.
  target_compile_definitions(qmb512-tests PRIVATE QMB_SANITIZED)
endif()
include(GoogleTest)
file(GLOB QMB_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scenarios/*.toml)
if(QMB_CODE_COVERAGE)
  # The instrumented build runs the tests of code coverage only: the others run in the
  # host and host-asan presets. Each scenario of scenarios/ on both engines: the lines of the
  # firmware that one reaches and the other not are a defect of one of them.
  gtest_discover_tests(qmb512-tests DISCOVERY_TIMEOUT 60 TEST_FILTER "*CodeCoverage*")
  foreach(scenario ${QMB_SCENARIOS})
    get_filename_component(name ${scenario} NAME_WLE)
    add_test(NAME crosscheck.${name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/coverage/cross_check_test.sh $<TARGET_FILE:qmb512-coverage> ${QMB_TARGET_IMAGE}
              scenarios/${name}.toml
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(crosscheck.${name} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
else()
gtest_discover_tests(qmb512-tests DISCOVERY_TIMEOUT 60)

# The fault campaign: every scenario under scenarios/ through qmb512-vboard, one CTest test
# each, against the console text and report kept beside it (NAME.toml, NAME.console,
# NAME.expected). Adding a scenario is adding its three files.
foreach(scenario ${QMB_SCENARIOS})
  get_filename_component(name ${scenario} NAME_WLE)
  add_test(NAME scenario.${name}
    COMMAND ${CMAKE_COMMAND} -DVBOARD=$<TARGET_FILE:qmb512-vboard> -DSCENARIO=scenarios/${name}.toml
            -DWORK=${CMAKE_BINARY_DIR}/scenarios -P ${CMAKE_SOURCE_DIR}/tests/system/run_scenario.cmake
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endforeach()

# The same campaign on the board image itself (the target preset builds it), against the same
# expected files, byte for byte. Not under the sanitizers, where the emulation runs ten times
# slower: the adapter's own tests run there.
if(NOT QMB_SANITIZE)
foreach(scenario ${QMB_SCENARIOS})
  get_filename_component(name ${scenario} NAME_WLE)
  add_test(NAME image.scenario.${name}
    COMMAND ${CMAKE_COMMAND} -DVBOARD=$<TARGET_FILE:qmb512-vboard> -DSCENARIO=scenarios/${name}.toml
            -DWORK=${CMAKE_BINARY_DIR}/image-scenarios -DIMAGE=${QMB_TARGET_IMAGE}
            -P ${CMAKE_SOURCE_DIR}/tests/system/run_scenario.cmake
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(image.scenario.${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped, no board image")
endforeach()

# gdb-multiarch in batch mode against the image run's GDB remote server.
add_test(NAME image.gdb_session
  COMMAND ${CMAKE_SOURCE_DIR}/tests/system/gdb_session_test.sh $<TARGET_FILE:qmb512-vboard> ${QMB_TARGET_IMAGE}
          ${CMAKE_SOURCE_DIR})
set_tests_properties(image.gdb_session PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# Only the timebase and the host engine name the timebase's global; the board's core includes
# no engine's header, directly or through others.
add_test(NAME ownership COMMAND ${CMAKE_SOURCE_DIR}/tests/system/ownership_test.py ${CMAKE_SOURCE_DIR})

# The interactive operator in a real terminal (tmux): the push-button and DIP-switch tests
# answered by keys.
add_test(NAME interactive.tmux
  COMMAND ${CMAKE_SOURCE_DIR}/tests/system/interactive_tmux_test.sh $<TARGET_FILE:qmb512-vboard>)
set_tests_properties(interactive.tmux PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# Consoles on a pty and on sockets, read by a pyserial client and by plain socket clients, keys
# sent over them; qmb512-report reading a live board: every scenario over a pty, the line's
# faults, a TCP port, a pty behind ser2net. Debian's python3 has pyserial (python3-serial).
find_program(QMB_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QMB_PYTHON3 python3)
foreach(group pty sockets keys)
  add_test(NAME consoles.${group}
    COMMAND ${QMB_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/system/console_ports_test.py ${group} $<TARGET_FILE:qmb512-vboard>)
  set_tests_properties(consoles.${group} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
foreach(group scenarios faults network ser2net)
  add_test(NAME live_report.${group}
    COMMAND ${QMB_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/system/live_report_test.py ${group}
            $<TARGET_FILE:qmb512-vboard> $<TARGET_FILE:qmb512-report> ${CMAKE_SOURCE_DIR})
  set_tests_properties(live_report.${group} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()

# The fault campaign's shards under GNU parallel, merged; its page in headless Chromium.
foreach(test parallel_shards page)
  add_test(NAME coverage.${test}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/coverage/${test}_test.sh $<TARGET_FILE:qmb512-coverage> ${CMAKE_SOURCE_DIR}/tests/coverage/small.toml)
  set_tests_properties(coverage.${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()


# The code coverage of a small campaign on the board image: its Cobertura XML against the
# format's DTD, its pages in headless Chromium with the network off.
add_test(NAME coverage.code_coverage_page
  COMMAND ${CMAKE_SOURCE_DIR}/tests/coverage/code_coverage_page_test.sh $<TARGET_FILE:qmb512-coverage> ${QMB_TARGET_IMAGE}
          ${CMAKE_SOURCE_DIR}/tests/coverage/small.toml ${CMAKE_SOURCE_DIR}/tests/coverage/coverage-04.dtd)
set_tests_properties(coverage.code_coverage_page PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# Benchmarks: one program per source file.
file(GLOB QMB_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${QMB_BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE qmb512_vboard qmb512_firmware benchmark::benchmark)
endforeach()
