#include "hal_mem.h"

#include "hal_io.h"

void Hal_MemCpy(void *dst, const void *src, u32 cnt)
{
	UINTPTR To = reinterpret_cast<UINTPTR>(dst);
	UINTPTR From = reinterpret_cast<UINTPTR>(src);
	for (u32 Words = cnt / 4U; Words != 0U; --Words) {
		Hal_Out32(To, Hal_In32(From));
		To += 4U;
		From += 4U;
	}
	u32 Left = cnt % 4U;
	if (Left >= 2U) {
		Hal_Out16(To, Hal_In16(From));
		To += 2U;
		From += 2U;
		Left -= 2U;
	}
	if (Left == 1U) {
		Hal_Out8(To, Hal_In8(From));
	}
}
