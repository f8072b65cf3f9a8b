#include "gic.h"

#include "core/board.h"

namespace vb {

namespace {

constexpr u64 kTyperLast = 1ULL << 4; // GICR_TYPER.Last: the last frame of the series

u64 typer(u32 Frame, u32 Affinity)
{
	return (static_cast<u64>(Affinity) << 32) | (static_cast<u64>(Frame) << 8) |
	       (Frame + 1 == GicRedistributor::kFrames ? kTyperLast : 0);
}

} // namespace

std::vector<Reg<GicDistributor>> GicDistributor::registers()
{
	std::vector<Reg<GicDistributor>> Regs = {
		{GICD_CTLR, "GICD_CTLR", 0, Access::RW},
		{GICD_TYPER, "GICD_TYPER", kInterrupts / 32 - 1, Access::RO},
	};
	for (u32 Word = 0; Word < kInterrupts / 32; ++Word) {
		Regs.push_back({GICD_IGROUPR + 4 * Word, "GICD_IGROUPR", 0, Access::RW});
		Regs.push_back({GICD_ISENABLER + 4 * Word, "GICD_ISENABLER", 0, Access::RW});
		Regs.push_back({GICD_ICENABLER + 4 * Word, "GICD_ICENABLER", 0, Access::RW});
	}
	for (u32 Id = 0; Id < kInterrupts; Id += 4) {
		Regs.push_back({GICD_IPRIORITYR + Id, "GICD_IPRIORITYR", 0, Access::RW});
	}
	for (u32 Id = 0; Id < kInterrupts; Id += 16) {
		Regs.push_back({GICD_ICFGR + Id / 4, "GICD_ICFGR", 0, Access::RW});
	}
	for (u32 Id = kFirstShared; Id < kInterrupts; ++Id) {
		Regs.push_back({GICD_IROUTER + 8 * Id, "GICD_IROUTER[31:0]", 0, Access::RW});
		Regs.push_back({GICD_IROUTER + 8 * Id + 4, "GICD_IROUTER[63:32]", 0, Access::RW});
	}
	return Regs;
}

GicDistributor::GicDistributor(Board &Owner, const Place &At) : RegisterDevice(Owner, At, registers())
{
}

u32 *GicDistributor::enable_word(u64 Offset)
{
	for (const u32 Bank : {GICD_ISENABLER, GICD_ICENABLER}) {
		if (Offset >= Bank && Offset < Bank + enables_.size() * 4) {
			return &enables_[(Offset - Bank) / 4];
		}
	}
	return nullptr;
}

u64 GicDistributor::read(u64 Offset, unsigned Width)
{
	const u64 Stored = RegisterDevice::read(Offset, Width);
	const u32 *Enables = enable_word(Offset);
	return Enables != nullptr ? *Enables : Stored;
}

void GicDistributor::write(u64 Offset, unsigned Width, u64 Value)
{
	RegisterDevice::write(Offset, Width, Value);
	if (u32 *Enables = enable_word(Offset)) {
		if (Offset < GICD_ICENABLER) {
			*Enables |= static_cast<u32>(Value);
		} else {
			*Enables &= ~static_cast<u32>(Value);
		}
	}
}

void GicDistributor::set_enabled(u32 Id, bool On)
{
	u32 &Word = enables_.at(Id / 32);
	Word = On ? (Word | (1U << (Id % 32))) : (Word & ~(1U << (Id % 32)));
}

std::vector<Reg<GicRedistributor>> GicRedistributor::registers(u32 Frame)
{
	std::vector<Reg<GicRedistributor>> Regs = {
		{GICR_CTLR, "GICR_CTLR", 0, Access::RW},
		{GICR_TYPER, "GICR_TYPER", typer(Frame, Frame), Access::RO, nullptr, nullptr, 8},
		{GICR_WAKER, "GICR_WAKER", 0x6, Access::RW},
		{GICR_IGROUPR0, "GICR_IGROUPR0", 0, Access::RW},
	};
	for (u32 Id = 0; Id < 32; Id += 4) {
		Regs.push_back({GICR_IPRIORITYR + Id, "GICR_IPRIORITYR", 0, Access::RW});
	}
	return Regs;
}

GicRedistributor::GicRedistributor(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At, registers(At.unit)), frame_(At.unit)
{
}

void GicRedistributor::set_affinity(u32 Affinity) { reg(GICR_TYPER) = typer(frame_, Affinity); }

} // namespace vb
