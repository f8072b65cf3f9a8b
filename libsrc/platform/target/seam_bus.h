// Board side of the register bus: one volatile load or store each.
#pragma once

inline u8 Hal_In8(UINTPTR Addr) { return *reinterpret_cast<volatile const u8 *>(Addr); }
inline u16 Hal_In16(UINTPTR Addr) { return *reinterpret_cast<volatile const u16 *>(Addr); }
inline u32 Hal_In32(UINTPTR Addr) { return *reinterpret_cast<volatile const u32 *>(Addr); }
inline u64 Hal_In64(UINTPTR Addr) { return *reinterpret_cast<volatile const u64 *>(Addr); }
inline void Hal_Out8(UINTPTR Addr, u8 Value) { *reinterpret_cast<volatile u8 *>(Addr) = Value; }
inline void Hal_Out16(UINTPTR Addr, u16 Value) { *reinterpret_cast<volatile u16 *>(Addr) = Value; }
inline void Hal_Out32(UINTPTR Addr, u32 Value) { *reinterpret_cast<volatile u32 *>(Addr) = Value; }
inline void Hal_Out64(UINTPTR Addr, u64 Value) { *reinterpret_cast<volatile u64 *>(Addr) = Value; }

// Hal_PollIn32 is a function of its own (waits.cpp).
