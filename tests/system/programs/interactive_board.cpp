// qmb512-vboard with a runner that holds the push-button test (bit 0) and the DIP-switch test
// (bit 1), for the interactive operator's test in a real terminal.
#include <cstdio>

#include "buttons.h"
#include "cli.h"
#include "dip_switches.h"
#include "runner.h"

namespace {

constexpr TestEntry kTable[2] = {{"Buttons", buttons_test}, {"DIP Switches", dip_switches_test}};

} // namespace

int main(int argc, char **argv)
{
	const vb::Firmware Fw{[] { Runner_Serve(kTable, 2); }, {"Buttons", "DIP Switches"}};
	return vb::cli_main(argc, argv, Fw, stdout, stderr);
}
