// The operator at the board: presses the push-buttons and turns the DIP switches, each action
// at a virtual time. In the automatic mode it watches the console (the text the firmware sends
// to the PS UART) and answers the push-button and DIP-switch prompts as a person would, so
// that a healthy board passes every test unattended. With no operator nothing is touched
// unless a scenario scripts it.
#pragma once

#include <array>
#include <string_view>

#include "hal_types.h"
#include "core/timing.h"
#include "devices/hand.h"

namespace vb {

class Board;

enum class OperatorMode {
	Automatic,   // answers the console's prompts
	None,        // touches nothing by itself
	Interactive, // a person at a terminal (the command line's terminal session) acts
};

class Operator {
public:
	// How the automatic operator answers: it acts kReaction after a prompt, holds a button
	// kHold, and turns the DIP switches kSwitchStep apart, all on and then all off.
	static constexpr u64 kReaction = ticks_from_us(500'000);
	static constexpr u64 kHold = ticks_from_us(200'000);
	static constexpr u64 kSwitchStep = ticks_from_us(500'000);

	explicit Operator(Board &Owner);

	// Starts watching the console (Automatic) or stays away (None, Interactive); the board calls it once
	// its models exist.
	void attach(OperatorMode Mode);
	OperatorMode mode() const { return mode_; }

	// Actions, each at virtual time At, by a hand (a scenario's script unless said otherwise:
	// the automatic operator acts with a hand of its own). Buttons is a mask of
	// PushButtons::SW4 and PushButtons::SW5; Switch is 0 to 3.
	void press_at(u64 At, u32 Buttons, Hand H = Hand::Script);
	void release_at(u64 At, u32 Buttons, Hand H = Hand::Script);
	void set_switch_at(u64 At, unsigned Switch, bool On, Hand H = Hand::Script);

private:
	void heard(u8 Byte, u64 At);
	void answer(std::string_view Line, u64 At);
	void push_button(u32 Button, u64 At);
	void turn_switches(u64 At);

	Board &board_;
	OperatorMode mode_ = OperatorMode::None;
	// The console line being printed, without carriage returns, up to kLineKept characters:
	// more never match a prompt or change a prefix that is looked for.
	static constexpr size_t kLineKept = 256;
	std::array<char, kLineKept> line_{};
	size_t length_ = 0;
};

} // namespace vb
