# Runs one scenario through qmb512-vboard and compares its console text, its report on
# standard error (result words, verdicts, how the run ended) and its exit status with the
# files kept beside the scenario: NAME.console and NAME.expected. With -DUPDATE=1 it writes
# those files from the run instead.
#
# With -DIMAGE=FILE.elf the board image runs instead of the built-in firmware, against the
# same expected files: console and exit status byte for byte, and the report with each time
# it gives at most TIME_SLACK_US microseconds later than the expected one (0 unless given).
# A missing image skips the run (the message says so), unless QMB_REQUIRE_IMAGE is set.
#
#   cmake -DVBOARD=qmb512-vboard -DSCENARIO=scenarios/NAME.toml -DWORK=DIR [-DUPDATE=1]
#         [-DIMAGE=FILE.elf [-DTIME_SLACK_US=N]] -P run_scenario.cmake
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

# Whether the report lines of Got match those of Want, each time ("12.345678 s") in Got
# being at most TIME_SLACK_US microseconds later than the one in Want.
function(reports_match want got out)
  set(${out} FALSE PARENT_SCOPE)
  file(STRINGS ${want} want_lines)
  file(STRINGS ${got} got_lines)
  list(LENGTH want_lines count)
  list(LENGTH got_lines got_count)
  if(NOT count EQUAL got_count)
    return()
  endif()
  set(time_pattern "[0-9]+\\.[0-9][0-9][0-9][0-9][0-9][0-9] s")
  foreach(line_want line_got IN ZIP_LISTS want_lines got_lines)
    string(REGEX REPLACE "${time_pattern}" "T s" shape_want "${line_want}")
    string(REGEX REPLACE "${time_pattern}" "T s" shape_got "${line_got}")
    if(NOT shape_want STREQUAL shape_got)
      return()
    endif()
    string(REGEX MATCHALL "${time_pattern}" times_want "${line_want}")
    string(REGEX MATCHALL "${time_pattern}" times_got "${line_got}")
    foreach(t_want t_got IN ZIP_LISTS times_want times_got)
      string(REGEX REPLACE "[. s]" "" us_want "${t_want}")
      string(REGEX REPLACE "[. s]" "" us_got "${t_got}")
      string(REGEX REPLACE "^0+([0-9])" "\\1" us_want "${us_want}")
      string(REGEX REPLACE "^0+([0-9])" "\\1" us_got "${us_got}")
      math(EXPR late "${us_got} - ${us_want}")
      if(late LESS 0 OR late GREATER TIME_SLACK_US)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

if(NOT DEFINED TIME_SLACK_US)
  set(TIME_SLACK_US 0)
endif()
foreach(pair "${expected_console};${console}" "${expected_report};${report}")
  list(GET pair 0 want)
  list(GET pair 1 got)
  if(NOT EXISTS ${want})
    message(FATAL_ERROR "${name}: ${want} is missing (write it with tools/update-scenarios.sh)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${want} ${got} RESULT_VARIABLE differs)
  if(differs AND want STREQUAL expected_report AND TIME_SLACK_US GREATER 0)
    reports_match(${want} ${got} match)
    if(match)
      set(differs FALSE)
    endif()
  endif()
  if(differs)
    file(READ ${got} text)
    message(FATAL_ERROR "${name}: ${got} differs from ${want}:\n${text}\n(diff -u ${want} ${got})")
  endif()
endforeach()
message(STATUS "${name}: console and report as expected (exit ${status})")
