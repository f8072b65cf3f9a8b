// The two library routines the compiler emits calls to for block copies and fills. Marked so
// that the compiler does not turn their loops back into calls to themselves.
#include "hal_types.h"

extern "C" {

__attribute__((no_builtin("memcpy"))) void *memcpy(void *Dst, const void *Src, size_t Count)
{
	u8 *To = static_cast<u8 *>(Dst);
	const u8 *From = static_cast<const u8 *>(Src);
	while (Count-- != 0U) {
		*To++ = *From++;
	}
	return Dst;
}

__attribute__((no_builtin("memset"))) void *memset(void *Dst, int Value, size_t Count)
{
	u8 *To = static_cast<u8 *>(Dst);
	while (Count-- != 0U) {
		*To++ = static_cast<u8>(Value);
	}
	return Dst;
}
}
