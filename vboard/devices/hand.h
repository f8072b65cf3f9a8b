// Who acts on the board's push-buttons and DIP switches: a scenario's script, the automatic
// operator, a person at the terminal. A button is down, and a switch on, while any hand holds
// it, so one hand letting go does not undo what another holds.
#pragma once

#include <cstddef>

#include "hal_types.h"

namespace vb {

enum class Hand : u8 { Script, Operator, Person };
inline constexpr size_t kHands = 3;

} // namespace vb
