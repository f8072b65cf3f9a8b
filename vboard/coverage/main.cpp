// qmb512-coverage: the self-test's fault coverage, measured on the virtual board.
#include <cstdio>

#include "cli/host_firmware.h"
#include "coverage/cli.h"

int main(int argc, char **argv)
{
	const vb::Firmware Fw = vb::host_firmware();
	return vb::coverage::coverage_main(argc, argv, Fw, stdout, stderr);
}
