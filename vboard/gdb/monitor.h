// The board's side of the debugger's monitor commands: what a person at the bench does to
// the board (buttons, DIP switches), what the system controller does (a request), and what
// the board can tell (virtual time, LEDs, buttons and switches). Every action goes through
// the models' back doors, at the virtual time where the core is halted.
#pragma once

#include <string>

namespace vb {
class Board;
}

namespace vb::gdb {

// The commands board_monitor takes, one line each.
extern const char *const kBoardMonitorHelp;

// Runs Command on B and gives its output; Ok false (the output says why) for a command it
// does not know or whose arguments are wrong.
std::string board_monitor(Board &B, const std::string &Command, bool &Ok);

} // namespace vb::gdb
