#include "hal_util.h"

#include "hal_io.h"
#include "sleep.h"

u32 Hal_WaitForEvent(UINTPTR RegAddr, u32 EventMask, u32 Event, u32 Timeout)
{
	for (u32 Polls = 0U; Polls < Timeout; ++Polls) {
		if ((Hal_In32(RegAddr) & EventMask) == Event) {
			return QST_SUCCESS;
		}
		usleep(1U);
	}
	return QST_FAILURE;
}
