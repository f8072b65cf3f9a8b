// [[flash_fault]] and [[ospi_controller_fault]]: faults of the flash and of its controller
// that begin partway through the run, at the nth command of an opcode or at a time.
#include "section.h"

#include "devices/ospi_controller.h"
#include "devices/ospi_flash.h"

namespace vb::scenario {

namespace {

constexpr u64 kMaxCount = 0xFFFFFFFFU;

u32 count_of(const Table &T)
{
	const auto V = T.get("count");
	return V ? static_cast<u32>(V->integer(1, kMaxCount)) : 1U;
}

const std::vector<FaultKind> kFlashKinds = {
	{"slow", {"time", "opcode", "nth", "at", "count"}, 1},
	{"ignored", {"opcode", "nth", "at", "count"}, 0},
	{"busy", {"time", "opcode", "nth", "at"}, 1},
	{"write-enable-lost", {"opcode", "nth", "at"}, 0},
};
constexpr FlashFault::Kind kFlashKindOf[] = {FlashFault::Kind::Slow, FlashFault::Kind::Ignored, FlashFault::Kind::Busy,
					     FlashFault::Kind::WriteEnableLost};

const std::vector<FaultKind> kControllerKinds = {
	{"busy", {"time", "opcode", "nth", "at"}, 1},
	{"dma-never-completes", {"opcode", "nth", "at", "count"}, 0},
};
constexpr OspiControllerFault::Kind kControllerKindOf[] = {OspiControllerFault::Kind::Busy,
							   OspiControllerFault::Kind::DmaNeverCompletes};

} // namespace

Strike read_strike(const Table &T)
{
	Strike S;
	const auto Opcode = T.get("opcode");
	const auto At = T.get("at");
	if (!Opcode && !At) {
		T.fail("give opcode (with nth), at or both: when the fault strikes");
	}
	if (Opcode) {
		S.opcode = static_cast<u8>(Opcode->integer(0, 0xFF));
	}
	if (auto Nth = T.get("nth")) {
		if (!Opcode) {
			Nth->fail("counts the commands of an opcode: give opcode too");
		}
		S.nth = static_cast<u32>(Nth->integer(1, kMaxCount));
	}
	if (At) {
		S.at = At->time();
	}
	return S;
}

void read_flash_faults(const std::vector<Table> &Entries, Scenario &S)
{
	for (const Table &T : Entries) {
		FlashFault F;
		F.kind = kFlashKindOf[read_kind(T, kFlashKinds)];
		F.strike = read_strike(T);
		if (F.kind == FlashFault::Kind::Slow || F.kind == FlashFault::Kind::Ignored) {
			F.count = count_of(T);
		}
		if (auto Time = T.get("time")) {
			F.ticks = Time->positive_time();
		}
		if (F.kind == FlashFault::Kind::Slow && F.strike.opcode && !OspiFlash::takes_time(*F.strike.opcode)) {
			T.need("opcode").fail("must be a program's or an erase's (0x02, 0x12, 0x20, 0x21): only they can be slow");
		}
		S.add_setup([F](Board &B) { B.model<OspiController>().flash().add_fault(F); });
	}
}

void read_ospi_controller_faults(const std::vector<Table> &Entries, Scenario &S)
{
	for (const Table &T : Entries) {
		OspiControllerFault F;
		F.kind = kControllerKindOf[read_kind(T, kControllerKinds)];
		F.strike = read_strike(T);
		if (F.kind == OspiControllerFault::Kind::DmaNeverCompletes) {
			F.count = count_of(T);
		}
		if (auto Time = T.get("time")) {
			F.ticks = Time->positive_time();
		}
		S.add_setup([F](Board &B) { B.model<OspiController>().add_fault(F); });
	}
}

} // namespace vb::scenario
