// The DIP switch test: the operator turns all four switches on and then all off, each within
// 50 s, while the LEDs blink as feedback.
#pragma once

int dip_switches_test(void);
