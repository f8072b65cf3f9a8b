#include "hal_testmem.h"

#include "hal_assert.h"
#include "hal_io.h"

namespace {

// One access of the element's width. The address stays an integer: a board address such as
// 0x0 is no object of the program, so no pointer arithmetic is done on it.
template <class T> void Store(UINTPTR Addr, T Value);
template <class T> T Load(UINTPTR Addr);

template <> void Store<u32>(UINTPTR Addr, u32 Value) { Hal_Out32(Addr, Value); }
template <> void Store<u16>(UINTPTR Addr, u16 Value) { Hal_Out16(Addr, Value); }
template <> void Store<u8>(UINTPTR Addr, u8 Value) { Hal_Out8(Addr, Value); }
template <> u32 Load<u32>(UINTPTR Addr) { return Hal_In32(Addr); }
template <> u16 Load<u16>(UINTPTR Addr) { return Hal_In16(Addr); }
template <> u8 Load<u8>(UINTPTR Addr) { return Hal_In8(Addr); }

template <class T> s32 TestMem(const T *Addr, u32 Words, u8 Subtest)
{
	if (!Hal_AssertNonvoid(Words != 0U)) {
		return 0;
	}
	if (!Hal_AssertNonvoid(Subtest <= HAL_TESTMEM_MAXTEST)) {
		return 0;
	}
	if (Subtest != HAL_TESTMEM_ALLMEMTESTS && Subtest != HAL_TESTMEM_INCREMENT) {
		return 0;
	}
	const UINTPTR Base = reinterpret_cast<UINTPTR>(Addr);
	for (u32 i = 0U; i < Words; ++i) {
		Store<T>(Base + static_cast<UINTPTR>(i) * sizeof(T), static_cast<T>(i + HAL_TESTMEM_INIT_VALUE));
	}
	for (u32 i = 0U; i < Words; ++i) {
		if (Load<T>(Base + static_cast<UINTPTR>(i) * sizeof(T)) != static_cast<T>(i + HAL_TESTMEM_INIT_VALUE)) {
			return -1;
		}
	}
	return 0;
}

} // namespace

s32 Hal_TestMem32(u32 *Addr, u32 Words, u32 Pattern, u8 Subtest)
{
	(void)Pattern;
	return TestMem(Addr, Words, Subtest);
}

s32 Hal_TestMem16(u16 *Addr, u32 Words, u16 Pattern, u8 Subtest)
{
	(void)Pattern;
	return TestMem(Addr, Words, Subtest);
}

s32 Hal_TestMem8(u8 *Addr, u32 Words, u8 Pattern, u8 Subtest)
{
	(void)Pattern;
	return TestMem(Addr, Words, Subtest);
}
