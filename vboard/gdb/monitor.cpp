/*
 * Carries out one monitor command on the board and gives back the text to show. The line is split
 * at whitespace, its first word (and, except for help, the number of words) picks a branch, and
 * each branch checks its arguments before it acts, so a refused command changes nothing on the
 * board. Ok starts true and is cleared only by the helper that words the refusals.
 */
#include "gdb/monitor.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "agents/interactive.h"
#include "core/board.h"
#include "devices/dip_switch_block.h"
#include "devices/push_buttons.h"

namespace vb::gdb {

const char *const kBoardMonitorHelp = "time                  virtual time where the core is halted\n"
				      "board                 the LEDs, push-buttons and DIP switches\n"
				      "press sw4|sw5         press a push-button (it stays down until released)\n"
				      "release sw4|sw5       let go of a push-button pressed here\n"
				      "switch 0-3 on|off     turn a DIP switch\n"
				      "request MASK          the system controller writes MASK (0x... or decimal)\n";

namespace {

std::vector<std::string> words(const std::string &Text)
{
	std::istringstream In(Text);
	std::vector<std::string> W;
	for (std::string Word; In >> Word;) {
		W.push_back(Word);
	}
	return W;
}

// Value is written only on success. Signs, spaces and stray letters are refused before the
// conversion, because stoull would accept some of them.
bool number(const std::string &Text, u32 &Value)
{
	// A bare "0x" is not taken as hexadecimal, and its x then fails the decimal digit check.
	const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
	const std::string Digits = Hex ? Text.substr(2) : Text;
	// The length limit counts leading zeros and keeps stoull within its range, so it cannot throw.
	if (Digits.empty() || Digits.size() > (Hex ? 8U : 10U) ||
	    Digits.find_first_not_of(Hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
		return false;
	}
	const unsigned long long V = std::stoull(Digits, nullptr, Hex ? 16 : 10);
	// Ten decimal digits can still pass 32 bits: 4294967295 is taken, 4294967296 is refused.
	if (V > 0xFFFFFFFFULL) {
		return false;
	}
	Value = static_cast<u32>(V);
	return true;
}

std::string refused(bool &Ok, const std::string &Why)
{
	Ok = false;
	return Why + "\n";
}

} // namespace

std::string board_monitor(Board &B, const std::string &Command, bool &Ok)
{
	Ok = true;
	const std::vector<std::string> W = words(Command);
	if (W.empty() || W[0] == "help") {
		return kBoardMonitorHelp;
	}
	if (W[0] == "time" && W.size() == 1) {
		char Text[96];
		std::snprintf(Text, sizeof Text, "virtual time %.6f s (%llu ticks)\n", seconds(B.now()),
			      static_cast<unsigned long long>(B.now()));
		return Text;
	}
	if (W[0] == "board" && W.size() == 1) {
		return board_status(B) + "\n";
	}
	if ((W[0] == "press" || W[0] == "release") && W.size() == 2) {
		// 0 stands for an unknown name, so neither button's constant may be 0.
		const u32 Button = W[1] == "sw4" ? PushButtons::SW4 : W[1] == "sw5" ? PushButtons::SW5 : 0;
		if (Button == 0) {
			return refused(Ok, "monitor " + W[0] + ": give sw4 or sw5");
		}
		if (W[0] == "press") {
			B.model<PushButtons>().press(Button, Hand::Person);
		} else {
			B.model<PushButtons>().release(Button, Hand::Person);
		}
		return W[1] + (W[0] == "press" ? " pressed\n" : " released\n");
	}
	if (W[0] == "switch" && W.size() == 3) {
		u32 Switch = 0;
		if (!number(W[1], Switch) || Switch >= DipSwitches::kSwitches || (W[2] != "on" && W[2] != "off")) {
			return refused(Ok, "monitor switch: give a switch 0 to 3, then on or off");
		}
		B.model<DipSwitches>().set(Switch, W[2] == "on", Hand::Person);
		return "DIP switch " + W[1] + " " + W[2] + "\n";
	}
	if (W[0] == "request" && W.size() == 2) {
		u32 Mask = 0;
		if (!number(W[1], Mask)) {
			return refused(Ok, "monitor request: give a 32-bit mask, 0x... or decimal");
		}
		B.controller().write_request(Mask);
		char Text[64];
		std::snprintf(Text, sizeof Text, "request 0x%08X written\n", Mask);
		return Text;
	}
	// A known command with the wrong number of words, such as "time now", ends here too.
	return refused(Ok, "monitor: unknown command '" + Command + "' (monitor help lists them)");
}

} // namespace vb::gdb
