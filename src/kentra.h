// The device self-test: looks up and initialises the Kentra device's interrupt controller.
#pragma once

int kentra_test(void);
