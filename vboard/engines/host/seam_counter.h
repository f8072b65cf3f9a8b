// Host side of the counter: the virtual board's clock.
#pragma once

#include "seam_state.h"

inline QTime QTime_GetTime(void) { return vb::counter_read(); }
inline QTime QTime_WaitUntil(QTime End) { return vb::counter_wait_until(End); }
