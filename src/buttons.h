// The push-button test: the operator presses SW4, then SW5, then either, each within 50 s.
#pragma once

#include "hal_types.h"

int buttons_test(void);
// Waits for a press of a button in the mask Button and then for both buttons to be up, each
// wait at most 50 s: TEST_PASSED, or TEST_FAILED after "Button read timeout".
int ReadButton(u32 button);
