// [ospi_controller]: the octal-SPI flash controller's faults and its delay line.
#include "section.h"

#include "devices/ospi_controller.h"

namespace vb::scenario {

namespace {

// Tap numbers run from 0 to this, both ends included.
constexpr u64 kMaxTap = 127;

// [first, last] of the receive taps that read correctly, or [] for none.
void read_taps(const Value &V, unsigned ExtraDummy, Scenario &S)
{
	const char *Want = "must be [first, last] with first at most last, or [] for no passing tap";
	// A single entry gets past integers, so the size is tested again below: [5] and [9, 3] are
	// refused, while [5, 5] leaves tap 5 alone as the window.
	const std::vector<u64> Taps = V.integers(0, 2, 0, kMaxTap);
	u32 First = 1; // First > Last: none passes
	u32 Last = 0;
	if (!Taps.empty()) {
		if (Taps.size() != 2 || Taps[1] < Taps[0]) {
			V.fail(Want);
		}
		First = static_cast<u32>(Taps[0]);
		Last = static_cast<u32>(Taps[1]);
	}
	// The step runs after the file's tables are gone, so it captures plain numbers and not V.
	S.add_setup([ExtraDummy, First, Last](Board &B) { B.model<OspiController>().set_rx_window(ExtraDummy, First, Last); });
}

} // namespace

void read_ospi_controller(const Table &T, Scenario &S)
{
	// A key left out adds no step, and the model keeps its own setting.
	read_bool_keys<OspiController>(T, S, [](Board &B) -> OspiController & { return B.model<OspiController>(); },
				       {{"never_idle", &OspiController::set_never_idle},
					{"command_hangs", &OspiController::set_command_hangs},
					{"dma_never_completes", &OspiController::set_dma_never_completes},
					{"loopback_locks", &OspiController::set_loopback_lock},
					{"dll_locks", &OspiController::set_dll_lock}});
	if (auto V = T.get("busy_until")) {
		const u64 At = V->positive_time();
		S.add_setup([At](Board &B) { B.model<OspiController>().hold_busy_until(At); });
	}
	if (auto V = T.get("passing_taps")) {
		read_taps(*V, 0, S);
	}
	// Independent of passing_taps: giving one key adds no step for the other.
	if (auto V = T.get("passing_taps_extra_dummy")) {
		read_taps(*V, 1, S);
	}
}

} // namespace vb::scenario
