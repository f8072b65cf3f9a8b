// The register bus: the only way the system touches a device register or board memory.
// Each access is exactly one load or store of its width, in program order, uncached by the
// access layer itself.
#pragma once

#include "hal_seam_types.h"
#include "hal_types.h"
#include "qtime_l.h"

u8 Hal_In8(UINTPTR Addr);
u16 Hal_In16(UINTPTR Addr);
u32 Hal_In32(UINTPTR Addr);
u64 Hal_In64(UINTPTR Addr);
void Hal_Out8(UINTPTR Addr, u8 Value);
void Hal_Out16(UINTPTR Addr, u16 Value);
void Hal_Out32(UINTPTR Addr, u32 Value);
void Hal_Out64(UINTPTR Addr, u64 Value);

// Register polls. A poll reads the 32-bit register at Addr again and again, without a pause,
// until (value & Mask) == Value holds (HAL_POLL_EQUAL) or fails (HAL_POLL_NOT_EQUAL). With a
// Deadline other than HAL_POLL_FOREVER, each unsuccessful read is followed by one read of the
// counter, and the poll gives up once that read is at or past Deadline.
// Returns QST_SUCCESS when the condition held, QST_FAILURE at the deadline; the last value
// read goes to *Last when Last is given.
s32 Hal_PollIn32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, QTime Deadline, u32 *Last);

// The reference form of Hal_PollIn32, which a substitute bus must behave like.
inline s32 Hal_PollIn32Literal(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, QTime Deadline,
			       u32 *Last)
{
	for (;;) {
		const u32 Read = Hal_In32(Addr);
		const bool Done = Hal_PollMatches(Read, Mask, Value, Match);
		if (Done || (Deadline != HAL_POLL_FOREVER && QTime_GetTime() >= Deadline)) {
			if (Last != nullptr) {
				*Last = Read;
			}
			return Done ? QST_SUCCESS : QST_FAILURE;
		}
	}
}

#include "seam_bus.h"
