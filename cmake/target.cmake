# The board image: firmware sources with the target seams (volatile accesses, inline assembly),
# linked at its fixed addresses in on-chip memory.
set(QMB_TARGET_FLAGS
  -mcpu=cortex-a72 -ffreestanding -nostdlib -ffunction-sections -fdata-sections
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdinc++
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fstack-usage>
  # Debug information for gdb on the image run (qmb512-vboard --gdb) and for the image's code
  # coverage (its line table): it stays in the ELF file, in sections that are never loaded, so
  # the image's bytes are the same without it. Its source paths are relative to the project
  # root, where gdb finds them.
  -g -fdebug-compilation-dir=.
  # File names in the image (those of failed checks) relative to the project root, so that
  # its bytes do not depend on where the checkout lies.
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
set(QMB_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/board/qmb512-boardtest.ld)

find_program(QMB_OBJCOPY NAMES llvm-objcopy REQUIRED)

# Links one image NAME from every firmware source, with its own console: NAME.elf, NAME.bin
# and NAME.map in the build directory, and with REPORT a size report after each link.
function(qmb_add_image NAME UART_BASE USES_DCC)
  cmake_parse_arguments(PARSE_ARGV 3 IMG "REPORT" "" "")
  set(Config ${CMAKE_BINARY_DIR}/${NAME}-config)
  qmb_console_header(${Config} ${UART_BASE} ${USES_DCC})

  add_library(${NAME}-objects OBJECT ${QMB_FW_COMMON} ${QMB_FW_TARGET_ONLY})
  target_include_directories(${NAME}-objects PRIVATE
    ${Config} ${QMB_FW_INCLUDES} ${CMAKE_SOURCE_DIR}/libsrc/platform/target)
  target_compile_options(${NAME}-objects PRIVATE ${QMB_FW_WARNINGS} ${QMB_TARGET_FLAGS})

  add_executable(${NAME} $<TARGET_OBJECTS:${NAME}-objects>)
  set_target_properties(${NAME} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${QMB_LINKER_SCRIPT})
  target_link_options(${NAME} PRIVATE -T ${QMB_LINKER_SCRIPT}
    -Wl,-Map=${CMAKE_BINARY_DIR}/${NAME}.map -Wl,--orphan-handling=error)
  add_custom_command(TARGET ${NAME} POST_BUILD
    COMMAND ${QMB_OBJCOPY} -O binary $<TARGET_FILE:${NAME}> ${CMAKE_BINARY_DIR}/${NAME}.bin
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${NAME}.bin ${CMAKE_BINARY_DIR}/${NAME}.map)
  if(IMG_REPORT)
    add_custom_command(TARGET ${NAME} POST_BUILD
      COMMAND bash ${CMAKE_SOURCE_DIR}/tools/image-report.sh $<TARGET_FILE:${NAME}>
        ${CMAKE_BINARY_DIR}/CMakeFiles/${NAME}-objects.dir
      VERBATIM)
  endif()
endfunction()

# The board image, and its emulator variant for the boot test: the emulator machine's PL011
# carries the console, and its core model takes no debug-channel writes.
qmb_add_image(qmb512-boardtest 0xFF000000 true REPORT)
qmb_add_image(qmb512-boardtest-emu 0x09000000 false)

# Boot tests of the emulator image under QEMU.
enable_testing()
set(QMB_BOOT_TEST ${CMAKE_SOURCE_DIR}/tests/target/qemu_boot_test.sh)
set(QMB_EMU_ELF ${CMAKE_BINARY_DIR}/qmb512-boardtest-emu.elf)
foreach(Case empty-batch kentra-clocks keep-zero-data sync-exception el2 el1)
  add_test(NAME boot.${Case} COMMAND bash ${QMB_BOOT_TEST} ${Case} ${QMB_EMU_ELF})
endforeach()

# The same image from a copy of the sources at another path, byte for byte.
add_test(NAME image.reproducible
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/target/reproducible_image_test.sh ${CMAKE_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/qmb512-boardtest.bin)
set_tests_properties(image.reproducible PROPERTIES PROCESSORS 4)
