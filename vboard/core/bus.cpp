/*
 * Keeps the models sorted by base address so that an address is decoded by binary search, and
 * remembers pages with a uniform answer in a small direct-mapped table that is asked first.
 * Attaching a model clears that table.
 */
#include "core/bus.h"

#include <algorithm>
#include <stdexcept>

namespace vb {

void Bus::attach(Device &Model)
{
	auto Pos = std::lower_bound(devices_.begin(), devices_.end(), &Model,
				    [](const Device *A, const Device *B) { return A->base() < B->base(); });
	// With the list sorted and free of overlaps, only the two neighbours can collide. Windows may
	// touch: one ending at 0x2000 allows another to start there.
	const bool OverlapsNext = Pos != devices_.end() && (*Pos)->base() < Model.base() + Model.size();
	const bool OverlapsPrev = Pos != devices_.begin() && (*(Pos - 1))->base() + (*(Pos - 1))->size() > Model.base();
	if (OverlapsNext || OverlapsPrev) {
		throw std::logic_error("device window of " + Model.name() + " overlaps another");
	}
	devices_.insert(Pos, &Model);
	// A page remembered as empty may now belong to Model.
	recent_.fill(Slot{});
}

Device *Bus::find(u64 Addr) const
{
	const u64 Page = Addr >> kPageShift;
	Slot &Recent = recent_[Page % recent_.size()];
	if (Recent.page == Page) {
		return Recent.device;
	}
	Device *D = search(Addr);
	const u64 First = Page << kPageShift;
	const u64 Last = First + (1ULL << kPageShift) - 1;
	const bool Whole = D != nullptr ? (D->base() <= First && Last - D->base() < D->size())
					: (search(First) == nullptr && search(Last) == nullptr);
	if (Whole) {
		Recent = Slot{Page, D};
	}
	return D;
}

Device *Bus::search(u64 Addr) const
{
	auto Pos = std::upper_bound(devices_.begin(), devices_.end(), Addr,
				    [](u64 A, const Device *D) { return A < D->base(); });
	if (Pos == devices_.begin()) {
		return nullptr;
	}
	Device *D = *(Pos - 1);
	// The base is at most Addr here, so the subtraction cannot wrap.
	return Addr - D->base() < D->size() ? D : nullptr;
}

} // namespace vb
