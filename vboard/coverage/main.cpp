// qmb512-coverage: the self-test's fault coverage, measured on the virtual board.
#include <cstdio>

#include "host_board.h"
#include "coverage/cli.h"

int qmb512_firmware_main(void);

int main(int argc, char **argv)
{
	const vb::Firmware Fw{vb::host_entry([] { qmb512_firmware_main(); }), vb::test_names(Tests, RUNNER_MAX_TESTS)};
	return vb::coverage::coverage_main(argc, argv, Fw, stdout, stderr);
}
