// Driver of the processing system's real-time clock: a battery-backed 32-bit count of
// seconds. The driver counts days so that second 86400 is 1 January 2000, 00:00:00; the
// calendar conversions cover every 32-bit count (up to February 2136), with a leap year
// every fourth year. The driver polls: both RTC interrupts stay masked.
#pragma once

#include "hal_types.h"
#include "qrtcpsj_hw.h"

inline constexpr u32 QRTC_CALIBRATION_VALUE = 0x7FFFU; // 32768 oscillator ticks per second
inline constexpr u32 QRTC_TYPICAL_OSC_FREQ = 32768U;    // Hz

struct QRtcPsj_Config {
	u16 DeviceId;
	UINTPTR BaseAddr;
};

// Called with (CallBackRef, event); nothing in the system connects RTC events.
typedef void (*QRtcPsj_Handler)(void *CallBackRef, u32 Event);

struct QRtcPsj {
	QRtcPsj_Config RtcConfig; // device ID and the effective base address
	u32 IsReady;
	u32 PeriodicAlarmTime;
	u8 IsPeriodicAlarm;
	u32 OscillatorFreq;   // Hz; 0 until set
	u32 CalibrationValue; // written to the calibration register
	QRtcPsj_Handler Handler;
	void *CallBackRef;
	u32 TimeUpdated;     // 1 from a time set until the clock has shown it counts from it
	u32 CurrTimeUpdated; // set by a seconds-event handler once a second has elapsed after a set
};

struct QRtcPsj_DT {
	u32 Year;
	u32 Month; // 1 to 12
	u32 Day;   // day of the month, from 1
	u32 Hour;
	u32 Min;
	u32 Sec;
	u32 WeekDay; // 0 Friday, 1 Saturday, ... 6 Thursday
};

extern QRtcPsj_Config QRtcPsj_ConfigTable[];

// The configuration row with DeviceId, or null.
QRtcPsj_Config *QRtcPsj_LookupConfig(u16 DeviceId);
// Brings the clock up: calibration, battery and oscillator enables, both events cleared and
// masked. A record with an oscillator frequency keeps its calibration.
s32 QRtcPsj_CfgInitialize(QRtcPsj *InstancePtr, QRtcPsj_Config *ConfigPtr, UINTPTR EffectiveAddr);
// Loads Time; until the clock has ticked, QRtcPsj_GetCurrentTime reports Time itself.
void QRtcPsj_SetTime(QRtcPsj *InstancePtr, u32 Time);
u32 QRtcPsj_GetCurrentTime(QRtcPsj *InstancePtr);
// Writes 0 to the safety check register: QST_SUCCESS when it reads back 0.
s32 QRtcPsj_SelfTest(QRtcPsj *InstancePtr);

void QRtcPsj_SecToDateTime(u32 Seconds, QRtcPsj_DT *dt);
// Changes the record: afterwards Year holds the year minus 2000 and Day the day of the year.
// Years below 2000 are taken as offsets from 2000; a Month outside 1 to 12 counts as the
// nearest month in range.
u32 QRtcPsj_DateTimeToSec(QRtcPsj_DT *dt);

// The handler initialisation installs: reaching it stops the core in Hal_Assert.
void QRtcPsj_StubHandler(void *CallBackRef, u32 Event);

// The set-time register as read: the value last loaded.
inline u32 QRtcPsj_GetLastSetTime(const QRtcPsj *InstancePtr)
{
	return QRtcPsj_ReadReg(InstancePtr->RtcConfig.BaseAddr + QRTC_SET_TIME_RD_OFFSET);
}
