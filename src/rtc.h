// The real-time clock test: initialise, self-test, set a fixed time and watch it advance.
#pragma once

#include "qrtcpsj.h"

int rtc_test(void);

// Prints one date and time as "Mon 17 Apr 2023 09:30:00" and the line end "\n\r".
void PrintDateTime(const QRtcPsj_DT *dt);
// Reads the clock and prints its time.
void PrintRTCDateTime(QRtcPsj *Rtc_Psj);
