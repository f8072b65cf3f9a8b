// Host side of the register bus.
#pragma once

#include "seam_state.h"

inline u8 Hal_In8(UINTPTR Addr) { return vb::read_as<u8>(Addr); }
inline u16 Hal_In16(UINTPTR Addr) { return vb::read_as<u16>(Addr); }
inline u32 Hal_In32(UINTPTR Addr) { return vb::read_as<u32>(Addr); }
inline u64 Hal_In64(UINTPTR Addr) { return vb::read_as<u64>(Addr); }
inline void Hal_Out8(UINTPTR Addr, u8 Value) { vb::write_as(Addr, Value); }
inline void Hal_Out16(UINTPTR Addr, u16 Value) { vb::write_as(Addr, Value); }
inline void Hal_Out32(UINTPTR Addr, u32 Value) { vb::write_as(Addr, Value); }
inline void Hal_Out64(UINTPTR Addr, u64 Value) { vb::write_as(Addr, Value); }

inline s32 Hal_PollIn32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, QTime Deadline, u32 *Last)
{
	return vb::bus_poll32(Addr, Mask, Value, Match, Deadline, Last);
}
