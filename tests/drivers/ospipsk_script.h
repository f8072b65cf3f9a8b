// Expectation lists for the octal-SPI driver, written as the register operations the driver
// performs: the script keeps what each register holds, so that a read-modify-write is one
// line and the expected value of its write follows from the read.
#pragma once

#include <map>
#include <optional>

#include "qospipsk.h"
#include "support/expect_seams.h"

namespace ospit {

constexpr u64 BASE = 0xF1010000;
constexpr u64 CFG = BASE + 0x00;
constexpr u64 RD_INSTR = BASE + 0x04;
constexpr u64 WR_INSTR = BASE + 0x08;
constexpr u64 DELAY = BASE + 0x0C;
constexpr u64 CAPTURE = BASE + 0x10;
constexpr u64 DEVSIZE = BASE + 0x14;
constexpr u64 SRAM = BASE + 0x18;
constexpr u64 TRIGGER = BASE + 0x1C;
constexpr u64 DMA_PERIPH = BASE + 0x20;
constexpr u64 REMAP = BASE + 0x24;
constexpr u64 WRITE_COMPLETION = BASE + 0x38;
constexpr u64 IRQ_STATUS = BASE + 0x40;
constexpr u64 IRQ_MASK = BASE + 0x44;
constexpr u64 ECO = BASE + 0x48;
constexpr u64 RD_CTRL = BASE + 0x60;
constexpr u64 RD_WATERMARK = BASE + 0x64;
constexpr u64 RD_START = BASE + 0x68;
constexpr u64 RD_BYTES = BASE + 0x6C;
constexpr u64 TRIGGER_RANGE = BASE + 0x80;
constexpr u64 CMD_CTRL = BASE + 0x90;
constexpr u64 CMD_ADDR = BASE + 0x94;
constexpr u64 RD_LOWER = BASE + 0xA0;
constexpr u64 RD_UPPER = BASE + 0xA4;
constexpr u64 WR_LOWER = BASE + 0xA8;
constexpr u64 WR_UPPER = BASE + 0xAC;
constexpr u64 PHY = BASE + 0xB4;
constexpr u64 DMA_SRC = BASE + 0x1000;
constexpr u64 DMA_DST = BASE + 0x1800;
constexpr u64 DMA_SIZE = BASE + 0x1804;
constexpr u64 DMA_CTRL = BASE + 0x180C;
constexpr u64 DMA_STS = BASE + 0x1814;
constexpr u64 DMA_EN = BASE + 0x1818;
constexpr u64 DMA_DST_MSB = BASE + 0x1828;
constexpr u64 MUX_SEL = 0xF1060504;
constexpr u64 SCHMITT = 0xF106010C;
constexpr u64 TRI0 = 0xF1060200;
constexpr u64 GPIO_DIRM = 0xF1020204;
constexpr u64 GPIO_OUTEN = 0xF1020208;
constexpr u64 GPIO_DATA = 0xF1020000;
constexpr u64 PS_VERSION = 0xF11A0004;
constexpr u64 CNTCR = 0xFF140000;

constexpr u64 IDLE = 1ULL << 31;
constexpr u64 CS_FIELD = 0xFULL << 10;
constexpr u64 DAIF_BEFORE = 0x3C0;

class Script {
public:
	explicit Script(qt::ExpectSeams &Bus) : bus(Bus) { regs[CFG] = IDLE; }

	Script &rd(u64 Addr)
	{
		bus.read(Addr, regs[Addr]);
		return *this;
	}
	Script &rd(u64 Addr, u64 Value)
	{
		regs[Addr] = Value;
		return rd(Addr);
	}
	// A write; the configuration register keeps reading its idle bit.
	Script &wr(u64 Addr, u64 Value)
	{
		bus.write(Addr, Value);
		regs[Addr] = Addr == CFG ? (Value | IDLE) : Value;
		return *this;
	}
	// One read-modify-write: the bits of Mask become those of Value.
	Script &rmw(u64 Addr, u64 Mask, u64 Value)
	{
		rd(Addr);
		bus.write(Addr, (regs[Addr] & ~Mask) | Value);
		regs[Addr] = (regs[Addr] & ~Mask) | Value;
		return *this;
	}
	Script &sleep(u64 Micros)
	{
		bus.read(CNTCR, 1).counter(now).counter(now + Micros * 100);
		now += Micros * 100;
		return *this;
	}
	// Hal_WaitForEvent on Addr: Misses reads that do not match, each followed by 1 us, then
	// (unless it times out) one read of Hit.
	Script &wait(u64 Addr, u64 Miss, u32 Misses, std::optional<u64> Hit)
	{
		for (u32 i = 0; i < Misses; ++i) {
			bus.read(Addr, Miss);
			sleep(1);
		}
		if (Hit) {
			bus.read(Addr, *Hit);
		}
		return *this;
	}
	Script &idle() { return wait(CFG, 0, 0, regs[CFG] | IDLE); }
	// Hal_DCacheInvalidateRange over [Addr, Addr + Len).
	Script &invalidate(u64 Addr, u64 Len)
	{
		bus.sysread(SysReg::DAIF, DAIF_BEFORE).syswrite(SysReg::DAIF, DAIF_BEFORE | 0xC0);
		for (u64 Line = Addr & ~63ULL; Len != 0 && Line < Addr + Len; Line += 64) {
			bus.cache(CacheOp::DC_CIVAC, Line);
		}
		bus.fence(Barrier::DSB_SY).syswrite(SysReg::DAIF, DAIF_BEFORE);
		return *this;
	}

	qt::ExpectSeams &bus;
	std::map<u64, u64> regs;
	u64 now = 0;
};

// An instance as initialisation leaves it, without running the initialisation.
inline QOspiPsk ready_instance()
{
	QOspiPsk Inst{};
	Inst.Config = QOspiPsk_ConfigTable[0];
	Inst.IsReady = HAL_COMPONENT_IS_READY;
	Inst.SdrDdrMode = QOSPIPSK_EDGE_MODE_SDR_NON_PHY;
	return Inst;
}

} // namespace ospit
