// The interrupt controller (GICv3): the distributor and one redistributor frame per
// application core. Written values read back; nothing is ever signalled to the core (the
// system enables no interrupt). The CPU interface is the core's system registers, which the
// core model holds.
//
// Distributor (0xF9000000): GICD_CTLR, GICD_TYPER (192 interrupt IDs), GICD_IGROUPR,
// GICD_ISENABLER / GICD_ICENABLER (write 1 to set / clear an ID's enable; both read the
// enables), GICD_IPRIORITYR, GICD_ICFGR and, for the shared interrupts 32 to 191, GICD_IROUTER
// as two 32-bit halves.
//
// Redistributor frames (0xF9080000 for affinity 0.0.0, 0xF90A0000 for 0.0.1), each with its
// SGI/PPI frame 0x10000 above: GICR_CTLR, GICR_TYPER (64 bits, the served core's affinity in
// bits 63..32), GICR_WAKER (reset 0x6: asleep), GICR_IGROUPR0 and GICR_IPRIORITYR0 to 7.
// A core whose affinity no frame carries (BoardConfig::affinity) has no redistributor.
#pragma once

#include <array>
#include <vector>

#include "core/device.h"

namespace vb {

class GicDistributor : public RegisterDevice<GicDistributor> {
public:
	static constexpr u32 kInterrupts = 192;
	static constexpr u32 kFirstShared = 32;
	static constexpr u32 GICD_CTLR = 0x0000;
	static constexpr u32 GICD_TYPER = 0x0004;
	static constexpr u32 GICD_IGROUPR = 0x0080;
	static constexpr u32 GICD_ISENABLER = 0x0100;
	static constexpr u32 GICD_ICENABLER = 0x0180;
	static constexpr u32 GICD_IPRIORITYR = 0x0400;
	static constexpr u32 GICD_ICFGR = 0x0C00;
	static constexpr u32 GICD_IROUTER = 0x6000;

	GicDistributor(Board &Owner, const Place &At);

	u64 read(u64 Offset, unsigned Width) override;
	void write(u64 Offset, unsigned Width, u64 Value) override;

	// Back door.
	u32 ctlr() const { return static_cast<u32>(reg(GICD_CTLR)); }
	void set_ctlr(u32 Value) { reg(GICD_CTLR) = Value; }
	// Low half of an interrupt's routing register: the target affinity (shared IDs only).
	u32 routing(u32 Id) const { return static_cast<u32>(reg(GICD_IROUTER + 8 * Id)); }
	void set_routing(u32 Id, u32 Affinity) { reg(GICD_IROUTER + 8 * Id) = Affinity; }
	void set_enabled(u32 Id, bool On);
	bool enabled(u32 Id) const { return ((enables_.at(Id / 32) >> (Id % 32)) & 1) != 0; }
	u32 group(u32 Id) const { return (reg(GICD_IGROUPR + 4 * (Id / 32)) >> (Id % 32)) & 1; }
	u32 priority(u32 Id) const { return (reg(GICD_IPRIORITYR + (Id & ~3U)) >> (8 * (Id % 4))) & 0xFF; }
	u32 config(u32 Id) const { return (reg(GICD_ICFGR + 4 * (Id / 16)) >> (2 * (Id % 16))) & 3; }

private:
	static std::vector<Reg<GicDistributor>> registers();
	// The enable word an offset of GICD_ISENABLER or GICD_ICENABLER stands for, or null.
	u32 *enable_word(u64 Offset);

	std::array<u32, kInterrupts / 32> enables_{};
};

class GicRedistributor : public RegisterDevice<GicRedistributor> {
public:
	static constexpr u32 kFrames = 2;
	static constexpr u32 GICR_CTLR = 0x0000;
	static constexpr u32 GICR_TYPER = 0x0008;
	static constexpr u32 GICR_WAKER = 0x0014;
	static constexpr u32 SGI_PPI = 0x10000;
	static constexpr u32 GICR_IGROUPR0 = SGI_PPI + 0x0080;
	static constexpr u32 GICR_IPRIORITYR = SGI_PPI + 0x0400;

	// Frame At.unit (0 or 1) serves the core whose affinity is the frame's number (0.0.0 or 0.0.1).
	GicRedistributor(Board &Owner, const Place &At);

	// Back door.
	// Makes the frame serve the core with this affinity (MPIDR_EL1 bits 23..0).
	void set_affinity(u32 Affinity);
	u32 affinity() const { return static_cast<u32>(reg(GICR_TYPER) >> 32); }
	u32 waker() const { return static_cast<u32>(reg(GICR_WAKER)); }
	u32 group(u32 Id) const { return (reg(GICR_IGROUPR0) >> Id) & 1; }
	u32 priority(u32 Id) const { return (reg(GICR_IPRIORITYR + (Id & ~3U)) >> (8 * (Id % 4))) & 0xFF; }

private:
	static std::vector<Reg<GicRedistributor>> registers(u32 Frame);

	u32 frame_;
};

} // namespace vb
