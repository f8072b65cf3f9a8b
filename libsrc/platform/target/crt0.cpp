// The run-time start: zero-initialised data, static initialisers, the runner, and what
// follows should it return.
#include "boot.h"
#include "hal_cpu.h"

// Placed by the linker script.
extern "C" {
extern char __sbss_start[], __sbss_end[], __bss_start__[], __bss_end__[];
extern void (*__preinit_array_start[])(void), (*__preinit_array_end[])(void);
extern void (*__init_array_start[])(void), (*__init_array_end[])(void);
extern void (*__fini_array_start[])(void), (*__fini_array_end[])(void);
[[noreturn]] void _startup(void);
[[noreturn]] void exit(int Status);
}

// The runner's entry. It takes no arguments, so main(0, NULL) is a plain call.
int main(void);

namespace {

UINTPTR Address(const char *Symbol) { return reinterpret_cast<UINTPTR>(Symbol); }

void RunAll(void (**First)(void), void (**Last)(void))
{
	for (void (**Fn)(void) = First; Fn != Last; ++Fn) {
		(*Fn)();
	}
}

} // namespace

void exit(int) { Cpu_LoopForever("exit", __FILE__, __LINE__); }

void _startup(void)
{
	Hal_ClearZeroData(Address(__sbss_start), Address(__sbss_end), Address(__bss_start__), Address(__bss_end__));
	RunAll(__preinit_array_start, __preinit_array_end);
	RunAll(__init_array_start, __init_array_end);
	const int Status = main();
	RunAll(__fini_array_start, __fini_array_end);
	exit(Status);
}
