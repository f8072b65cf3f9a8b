// qmb512-vboard: the board self-test firmware on the virtual board.
#include <cstdio>

#include "cli/cli.h"
#include "code_coverage/host_profile.h"

int qmb512_firmware_main(void);

int main(int argc, char **argv)
{
	const vb::Firmware Fw{[] { qmb512_firmware_main(); }, vb::test_names(Tests, RUNNER_MAX_TESTS),
			      vb::host_code_recording()};
	return vb::cli_main(argc, argv, Fw, stdout, stderr);
}
