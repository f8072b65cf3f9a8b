// qmb512-vboard: the board self-test firmware on the virtual board.
#include <cstdio>

#include "cli/cli.h"
#include "cli/host_firmware.h"

int main(int argc, char **argv)
{
	const vb::Firmware Fw = vb::host_firmware();
	return vb::cli_main(argc, argv, Fw, stdout, stderr);
}
