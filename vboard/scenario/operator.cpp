// The operator: who stands at the board (operator = "..."), and the scripted actions on the
// push-buttons ([[press]]) and the DIP switches ([[dip_switch]]), each at virtual times.
#include <array>
#include <string>

#include "section.h"

#include "devices/dip_switch_block.h"
#include "devices/push_buttons.h"

namespace vb::scenario {

namespace {

std::string secs(u64 Ticks)
{
	char Text[32];
	std::snprintf(Text, sizeof Text, "%.6f s", seconds(Ticks));
	return Text;
}

} // namespace

void read_operator(const Value &V, Scenario &S)
{
	static constexpr std::array<OperatorMode, 3> Modes = {OperatorMode::Automatic, OperatorMode::None,
							       OperatorMode::Interactive};
	const OperatorMode Mode = Modes[V.choice({"auto", "none", "interactive"})];
	S.add_configure([Mode](BoardConfig &C) { C.operator_mode = Mode; });
}

void read_presses(const std::vector<Table> &Entries, Scenario &S)
{
	static constexpr std::array<u32, 2> Buttons = {PushButtons::SW4, PushButtons::SW5};
	static constexpr std::array<const char *, 2> Names = {"SW4", "SW5"};
	std::array<u64, 2> FreeFrom{}; // when each button's last press has been let go
	std::array<bool, 2> Pressed{};
	for (const Table &T : Entries) {
		const size_t Button = T.need("button").choice({Names[0], Names[1]});
		const Value AtValue = T.need("at");
		const u64 At = AtValue.time();
		if (Pressed[Button] && At <= FreeFrom[Button]) {
			AtValue.fail(std::string(Names[Button]) +
				     (FreeFrom[Button] == kNever ? " is held for good by an earlier press"
								 : " is still held then: an earlier press lets it go at " +
									   secs(FreeFrom[Button])) +
				     "; list a button's presses in time order, each after the one before");
		}
		u64 Until = kNever;
		if (auto Hold = T.get("hold")) {
			Until = At + Hold->positive_time();
		}
		Pressed[Button] = true;
		FreeFrom[Button] = Until;
		const u32 Mask = Buttons[Button];
		S.add_setup([Mask, At, Until](Board &B) {
			B.operator_agent().press_at(At, Mask);
			if (Until != kNever) {
				B.operator_agent().release_at(Until, Mask);
			}
		});
	}
}

void read_dip_switches(const std::vector<Table> &Entries, Scenario &S)
{
	std::array<u64, DipSwitches::kSwitches> Last{};
	std::array<bool, DipSwitches::kSwitches> Used{};
	for (const Table &T : Entries) {
		const unsigned Switch = static_cast<unsigned>(T.need("number").integer(0, DipSwitches::kSwitches - 1));
		const auto On = T.get("on");
		const auto Off = T.get("off");
		if (!On && !Off) {
			T.fail("give on, off or both: the times at which the switch is turned");
		}
		const u64 OnAt = On ? On->time() : kNever;
		const u64 OffAt = Off ? Off->time() : kNever;
		if (On && Off && OffAt <= OnAt) {
			Off->fail("must come after on: an entry turns the switch on and later off");
		}
		const Value &First = On ? *On : *Off;
		const u64 FirstAt = On ? OnAt : OffAt;
		if (Used[Switch] && FirstAt <= Last[Switch]) {
			First.fail("comes no later than the earlier entry of DIP switch " + std::to_string(Switch) + " (" +
				   secs(Last[Switch]) + "); list a switch's entries in time order");
		}
		Used[Switch] = true;
		Last[Switch] = Off ? OffAt : OnAt;
		S.add_setup([Switch, OnAt, OffAt](Board &B) {
			if (OnAt != kNever) {
				B.operator_agent().set_switch_at(OnAt, Switch, true);
			}
			if (OffAt != kNever) {
				B.operator_agent().set_switch_at(OffAt, Switch, false);
			}
		});
	}
}

} // namespace vb::scenario
