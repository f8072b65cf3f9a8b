// The LED test: a fixed sequence of patterns on the four user LEDs for an operator to watch.
// It fails only when the LED block cannot be initialised.
#pragma once

int leds_test(void);
