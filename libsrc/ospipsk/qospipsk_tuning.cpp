// Read tuning of the PHY edge modes: bring up the delay line, sweep the receive tap while
// reading the flash's identification, and program the middle of the widest passing run.
#include "hal_util.h"
#include "qospipsk_internal.h"

namespace {

constexpr u8 READ_ID = 0x9FU;
// Second opcode byte of the identification read when DualByteOpcodeEn is
// QOSPIPSK_DUAL_BYTE_OP_ENABLE; other dual-byte settings repeat READ_ID.
constexpr u8 DUAL_BYTE_READ_ID_EXT = 0x60U;
constexpr u8 DUAL_BYTE_ADDR_BYTES = 4U;
constexpr u8 DUAL_BYTE_DUMMY = 4U;
constexpr u32 TUNING_READ_BYTES = 4U;

constexpr u32 ResetAndResync =
	QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_RESET_FLD_MASK | QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_RESYNC_FLD_MASK;

bool MasterDll(const QOspiPsk *InstancePtr) { return InstancePtr->DllMode == QOSPIPSK_DLL_MASTER_MODE; }

// Writes the taps with the delay line out of reset, then again with the resync that makes
// them take effect.
void WritePhyTaps(const QOspiPsk *InstancePtr, u32 Taps)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_CONFIGURATION_REG,
			  Taps | QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_RESET_FLD_MASK);
	QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_CONFIGURATION_REG, Taps | ResetAndResync);
}

u8 ObservedDecoderOutput(const QOspiPsk *InstancePtr)
{
	return static_cast<u8>(QOspiPsk_ReadReg(InstancePtr->Config.BaseAddress, QOSPIPSK_DLL_OBSERVABLE_UPPER_REG) &
			       QOSPIPSK_DLL_OBSERVABLE_UPPER_REG_RX_DECODER_OUTPUT_FLD_MASK);
}

// Highest receive tap of a sweep: the master line's range, or one tap per 160 ps of the
// serial clock's input period with the line bypassed.
u8 SweepMaxTap(const QOspiPsk *InstancePtr)
{
	if (MasterDll(InstancePtr)) {
		return static_cast<u8>(QOSPIPSK_DLL_MAX_TAPS);
	}
	// An input clock of 199999817 Hz gives 5000 ps and so a highest tap of 31. The result must fit
	// in 8 bits, which holds for periods below 40960 ps.
	const u64 PeriodPs = QOSPIPSK_PS_PER_SECOND / InstancePtr->Config.InputClockHz;
	return static_cast<u8>(PeriodPs / QOSPIPSK_PS_PER_BYPASS_TAP);
}

} // namespace

// Mask is both the bits to look at and the value expected, so several bits would have to be set
// together.
u32 QOspiPsk_WaitForLock(const QOspiPsk *InstancePtr, u32 Mask)
{
	return Hal_WaitForEvent(InstancePtr->Config.BaseAddress + QOSPIPSK_DLL_OBSERVABLE_LOWER_REG, Mask, Mask,
				QOSPIPSK_DLL_LOCK_POLL_COUNT) == QST_SUCCESS
		       ? QST_SUCCESS
		       : QST_FAILURE;
}

// The taps are merged as they come: RxTap sits in the lowest bits, and TxTap must already be
// shifted to its field. With the line bypassed no lock is awaited.
u32 QOspiPsk_ConfigureTaps(const QOspiPsk *InstancePtr, u32 RxTap, u32 TxTap)
{
	WritePhyTaps(InstancePtr, RxTap | TxTap);
	if (MasterDll(InstancePtr)) {
		return QOspiPsk_WaitForLock(InstancePtr, QOSPIPSK_DLL_OBSERVABLE_LOWER_REG_DLL_LOCK_FLD_MASK);
	}
	return QST_SUCCESS;
}

// Tries the taps upward and looks for runs in which the identification reads back as DeviceIdData,
// which must be set beforehand. The width and tap found by an earlier sweep are carried in and
// replaced only by a strictly wider run, with DummyIncr recorded for it. If bypass taps 5 to 12
// pass and 13 fails, the run is 8 wide and the tap is (12 + 5) / 2 = 8. Success does not mean that
// a run was found; the caller checks the width.
u32 QOspiPsk_CalculateRxTap(QOspiPsk *InstancePtr, QOspiPsk_Msg *FlashMsg, u8 *AvgRXTap, u8 *MaxWindowSize,
			    u8 DummyIncr, u32 TXTap)
{
	const bool Master = MasterDll(InstancePtr);
	const u8 MaxTap = SweepMaxTap(InstancePtr);
	bool RXTapFound = false;
	u8 RXMinTap = 0U;
	u8 RXMaxTap = 0U;
	u8 MinIndex = 0U;
	u8 MaxIndex = 0U;

	// The counter is wider than the tap, so the sweep ends for every MaxTap, 255 included.
	for (u32 Index = 0U; Index <= MaxTap; ++Index) {
		u32 Status = QOspiPsk_ConfigureTaps(InstancePtr, Index, TXTap);
		if (Status != QST_SUCCESS) {
			return Status;
		}
		bool Passed = false;
		for (u32 Count = 0U; Count < QOSPIPSK_RX_TUNING_READS; ++Count) {
			Status = QOspiPsk_PollTransfer(InstancePtr, FlashMsg);
			// A transfer that fails aborts the sweep; a wrong identification only ends the tests
			// of this tap.
			if (Status != QST_SUCCESS) {
				return Status;
			}
			const u8 *Rx = FlashMsg->RxBfrPtr;
			const u32 Word = static_cast<u32>(Rx[0]) | (static_cast<u32>(Rx[1]) << 8) |
					 (static_cast<u32>(Rx[2]) << 16) | (static_cast<u32>(Rx[3]) << 24);
			Passed = Word == InstancePtr->DeviceIdData;
			if (!Passed) {
				break;
			}
		}

		if (Passed) {
			const u8 Tap = static_cast<u8>(Index);
			if (!RXTapFound) {
				if (Master) {
					MinIndex = Tap;
					MaxIndex = Tap;
					// With the master line the width is measured in observed decoder values, while
					// the indexes are kept apart for the tap to program.
					RXMinTap = ObservedDecoderOutput(InstancePtr);
					RXMaxTap = RXMinTap;
				} else {
					RXMinTap = Tap;
					RXMaxTap = Tap;
				}
			} else if (Master) {
				MaxIndex = Tap;
				RXMaxTap = ObservedDecoderOutput(InstancePtr);
			} else {
				RXMaxTap = Tap;
			}
			RXTapFound = true;
			// A run still open at the last tap falls through to be closed, as no failing tap will
			// follow.
			if (Index != MaxTap) {
				continue;
			}
		} else if (!RXTapFound) {
			continue;
		}

		// Close the run, at a failing tap or at the end of the range.
		const u8 WindowSize = static_cast<u8>(RXMaxTap - RXMinTap + 1U);
		if (WindowSize > *MaxWindowSize) {
			InstancePtr->Extra_DummyCycle = DummyIncr;
			*MaxWindowSize = WindowSize;
			*AvgRXTap = Master ? static_cast<u8>((MaxIndex + MinIndex) / 2U)
					   : static_cast<u8>((RXMaxTap + RXMinTap) / 2U);
		}
		// A wide enough run ends the sweep early, so a wider one at higher taps is not looked for.
		if (WindowSize >= QOSPIPSK_RX_MIN_WINDOW) {
			return QST_SUCCESS;
		}
		RXTapFound = false;
	}
	return QST_SUCCESS;
}

u32 QOspiPsk_ExecuteRxTuning(QOspiPsk *InstancePtr, QOspiPsk_Msg *FlashMsg, u32 TXTap)
{
	const u8 Dummy = FlashMsg->Dummy;
	u8 AvgRXTap = 0U;
	u8 MaxWindowSize = 0U;

	u32 Status = QOspiPsk_CalculateRxTap(InstancePtr, FlashMsg, &AvgRXTap, &MaxWindowSize, 0U, TXTap);
	if (Status != QST_SUCCESS) {
		return Status;
	}
	// The second sweep allows one more dummy cycle. Being compared with the first, it wins only
	// with a wider run, so a tie keeps the setting without the extra cycle.
	FlashMsg->Dummy = static_cast<u8>(Dummy + 1U);
	Status = QOspiPsk_CalculateRxTap(InstancePtr, FlashMsg, &AvgRXTap, &MaxWindowSize, 1U, TXTap);
	if (Status != QST_SUCCESS) {
		return Status;
	}
	if (MaxWindowSize < QOSPIPSK_RX_MIN_WINDOW) {
		return QST_FAILURE;
	}
	WritePhyTaps(InstancePtr, AvgRXTap | TXTap);
	if (MasterDll(InstancePtr)) {
		return QOspiPsk_WaitForLock(InstancePtr, QOSPIPSK_DLL_OBSERVABLE_LOWER_REG_DLL_LOCK_FLD_MASK);
	}
	return QST_SUCCESS;
}

u32 QOspiPsk_SetDllDelayPhy(QOspiPsk *InstancePtr)
{
	alignas(4) u8 ReadBfr[8] = {0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U};
	QOspiPsk_Msg FlashMsg = {};
	FlashMsg.Opcode = READ_ID;
	FlashMsg.RxBfrPtr = ReadBfr;
	FlashMsg.ByteCount = TUNING_READ_BYTES;
	FlashMsg.Flags = QOSPIPSK_MSG_FLAG_RX;

	const bool Master = MasterDll(InstancePtr);
	u32 TXTap;
	if (InstancePtr->SdrDdrMode == QOSPIPSK_EDGE_MODE_SDR_PHY) {
		FlashMsg.Dummy = 0U;
		FlashMsg.Proto = QOSPIPSK_READ_1_1_1;
		TXTap = (Master ? QOSPIPSK_SDR_TX_VAL_MASTER : QOSPIPSK_SDR_TX_VAL)
			<< QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_TX_DLL_DELAY_FLD_SHIFT;
	} else {
		FlashMsg.Dummy = QOSPIPSK_DDR_STATS_REG_DUMMY;
		FlashMsg.Proto = QOSPIPSK_READ_8_0_8;
		TXTap = (Master ? QOSPIPSK_DDR_TX_VAL_MASTER : QOSPIPSK_DDR_TX_VAL)
			<< QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_TX_DLL_DELAY_FLD_SHIFT;
	}
	// Comes after the edge mode's choice because it replaces Dummy and Proto; the transmit tap
	// stays as chosen.
	if (InstancePtr->DualByteOpcodeEn != QOSPIPSK_DUAL_BYTE_OP_DISABLE) {
		FlashMsg.Addrsize = DUAL_BYTE_ADDR_BYTES;
		FlashMsg.Addrvalid = 1U;
		FlashMsg.Dummy = DUAL_BYTE_DUMMY;
		FlashMsg.Proto = QOSPIPSK_READ_8_8_8;
		FlashMsg.ExtendedOpcode =
			(InstancePtr->DualByteOpcodeEn == QOSPIPSK_DUAL_BYTE_OP_ENABLE) ? DUAL_BYTE_READ_ID_EXT : READ_ID;
	}

	if (Master) {
		const UINTPTR Base = InstancePtr->Config.BaseAddress;
		// The initial delay is written while the line is held in reset; then the reset is released
		// and the loopback lock awaited. Both taps are set to 0 before the sweep begins.
		QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_CONFIGURATION_REG, 0U);
		QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_MASTER_CONTROL_REG, QOSPIPSK_PHY_MASTER_INITIAL_DELAY_VAL);
		QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_CONFIGURATION_REG, QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_RESET_FLD_MASK);
		if (QOspiPsk_WaitForLock(InstancePtr, QOSPIPSK_DLL_OBSERVABLE_LOWER_REG_LOOPBACK_LOCK_FLD_MASK) != QST_SUCCESS) {
			return QST_FAILURE;
		}
		WritePhyTaps(InstancePtr, 0U);
	}
	return QOspiPsk_ExecuteRxTuning(InstancePtr, &FlashMsg, TXTap);
}
