# Runs one scenario through qmb512-vboard and compares its console text, its report on
# standard error (result words, verdicts, how the run ended) and its exit status with the
# files kept beside the scenario: NAME.console and NAME.expected. With -DUPDATE=1 it writes
# those files from the run instead.
#
# With -DIMAGE=FILE.elf the board image runs instead of the built-in firmware, against the
# same expected files, byte for byte. A missing image skips the run (the message says so),
# unless QMB_REQUIRE_IMAGE is set.
#
#   cmake -DVBOARD=qmb512-vboard -DSCENARIO=scenarios/NAME.toml -DWORK=DIR [-DUPDATE=1]
#         [-DIMAGE=FILE.elf] -P run_scenario.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var VBOARD SCENARIO WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_scenario: -D${var}=... is missing")
  endif()
endforeach()

get_filename_component(dir ${SCENARIO} DIRECTORY)
get_filename_component(name ${SCENARIO} NAME_WLE)
set(expected_console ${dir}/${name}.console)
set(expected_report ${dir}/${name}.expected)
file(MAKE_DIRECTORY ${WORK})
set(console ${WORK}/${name}.console)
set(stderr ${WORK}/${name}.stderr)
set(report ${WORK}/${name}.expected)

set(engine)
if(DEFINED IMAGE)
  if(NOT EXISTS ${IMAGE})
    if(DEFINED ENV{QMB_REQUIRE_IMAGE})
      message(FATAL_ERROR "${name}: no board image at ${IMAGE}")
    endif()
    message(STATUS "${name}: skipped, no board image at ${IMAGE} (build the target preset)")
    return()
  endif()
  set(engine --image ${IMAGE})
endif()

execute_process(COMMAND ${VBOARD} ${engine} --scenario ${SCENARIO}
  OUTPUT_FILE ${console} ERROR_FILE ${stderr} RESULT_VARIABLE status)
file(READ ${stderr} err)
file(WRITE ${report} "exit ${status}\n${err}")

if(UPDATE)
  file(COPY_FILE ${console} ${expected_console})
  file(COPY_FILE ${report} ${expected_report})
  message(STATUS "${name}: expected files written (exit ${status})")
  return()
endif()

foreach(pair "${expected_console};${console}" "${expected_report};${report}")
  list(GET pair 0 want)
  list(GET pair 1 got)
  if(NOT EXISTS ${want})
    message(FATAL_ERROR "${name}: ${want} is missing (write it with tools/update-scenarios.sh)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${want} ${got} RESULT_VARIABLE differs)
  if(differs)
    file(READ ${got} text)
    message(FATAL_ERROR "${name}: ${got} differs from ${want}:\n${text}\n(diff -u ${want} ${got})")
  endif()
endforeach()
message(STATUS "${name}: console and report as expected (exit ${status})")
