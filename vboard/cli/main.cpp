// qmb512-vboard: the board self-test firmware on the virtual board.
#include <cstdio>

#include "host_board.h"
#include "cli/cli.h"

int qmb512_firmware_main(void);

int main(int argc, char **argv)
{
	const vb::Firmware Fw{vb::host_entry([] { qmb512_firmware_main(); }), vb::test_names(Tests, RUNNER_MAX_TESTS)};
	return vb::cli_main(argc, argv, Fw, stdout, stderr);
}
