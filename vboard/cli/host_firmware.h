// The firmware built for the host as a firmware of the virtual board's front ends
// (qmb512-vboard, the fault campaign): the runner's table, main, and the recording of its code
// when it is instrumented (a recording of its own for each call). Inline, in the programs that
// link the firmware.
#pragma once

#include "cli/cli.h"
#include "code_coverage/host_profile.h"
#include "core/board.h"
#include "runner.h"
#include "seams.h"

int qmb512_firmware_main(void);

namespace vb {

// Enters main as the board image enters it: the image's first print, the runner's first act,
// takes the start-up's lazy floating-point trap (the variadic print saves the SIMD registers),
// whose handler makes four system operations the compiled firmware has no trap to make
// (ESR_EL3 and CPTR_EL3 read, CPTR_EL3 written, an ISB). The host build is charged them
// there, so that the two engines' accesses come at the same times.
inline Firmware host_firmware()
{
	return Firmware{[](Board &B) {
				const SeamsScope Scope(B);
				for (int i = 0; i < 3; ++i) {
					B.charge_cpu_op();
				}
				B.barrier(Barrier::ISB);
				qmb512_firmware_main();
			},
			test_names(Tests, RUNNER_MAX_TESTS), host_code_recording()};
}

} // namespace vb
