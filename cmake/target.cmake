# The board image: firmware sources with the target seams (volatile accesses, inline assembly).
set(QMB_TARGET_FLAGS
  -mcpu=cortex-a72 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables -nostdlib -nostdinc++
  -ffunction-sections -fdata-sections)

add_library(qmb512_firmware STATIC ${QMB_FW_COMMON} ${QMB_FW_TARGET_ONLY})
target_include_directories(qmb512_firmware PUBLIC ${QMB_FW_INCLUDES} ${CMAKE_SOURCE_DIR}/libsrc/platform/target)
target_compile_options(qmb512_firmware PRIVATE ${QMB_FW_WARNINGS} ${QMB_TARGET_FLAGS})
