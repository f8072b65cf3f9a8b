#include "runner.h"

#include "hal_io.h"
#include "hal_printf.h"
#include "sleep.h"

char8 BoardName[7] = "QMB512";

void Runner_Serve(const TestEntry *Tests, u32 NumTests)
{
	const u32 Count = (NumTests < RUNNER_MAX_TESTS) ? NumTests : RUNNER_MAX_TESTS;

	hal_printf("\r\n********************************************************");
	hal_printf("\r\n**                   %s - Board Test              **", BoardName);
	hal_printf("\r\n********************************************************");

	for (;;) {
		u32 RunTests = Hal_In32(PGGS_REG1);
		if (RunTests != 0U) {
			u32 Status = 0U;
			Hal_Out32(PGGS_REG4, 0U);
			for (u32 i = 0U; i < Count; ++i) {
				if ((RunTests & (1U << i)) == 0U) {
					continue;
				}
				// The working copy replaces the register: requests that arrived meanwhile are lost.
				RunTests &= ~(1U << i);
				Hal_Out32(PGGS_REG1, RunTests);
				hal_printf("\n\r\n\r   **          %s - %s Test            **", BoardName, Tests[i].name);
				hal_printf("\r\n........................................................\n\r\n\r");
				const u32 TestStatus = static_cast<u32>(Tests[i].test());
				Status |= ((TestStatus != 0U) ? 1U : 0U) << i;
				hal_printf("\n\r%s Test %s\r\n", Tests[i].name, (TestStatus != 0U) ? "FAILED!!" : "PASSED!!");
				usleep(1000000U);
				hal_printf("........................................................\r\n");
			}
			Status |= RESULT_COMPLETE;
			Hal_Out32(PGGS_REG4, Status);
		}
		usleep(10000U);
	}
}
