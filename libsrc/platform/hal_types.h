// Fixed-width types, status codes and the ready mark shared by every driver and test.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int32_t s32;
typedef int64_t s64;
typedef char char8;
typedef uintptr_t UINTPTR;
typedef intptr_t INTPTR;

static_assert(sizeof(UINTPTR) == 8, "addresses are 64 bits wide on this core");

inline constexpr s32 QST_SUCCESS = 0;
inline constexpr s32 QST_FAILURE = 1;
inline constexpr s32 QST_DEVICE_NOT_FOUND = 2;
inline constexpr s32 QST_DEVICE_IS_STARTED = 5;
inline constexpr s32 QST_DEVICE_BUSY = 21;

// Value of a driver instance's IsReady field once its initialisation has run.
inline constexpr u32 HAL_COMPONENT_IS_READY = 0x11111111U;
