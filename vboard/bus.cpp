#include "bus.h"

#include <algorithm>
#include <stdexcept>

namespace vb {

void Bus::attach(Device &Model)
{
	auto Pos = std::lower_bound(devices_.begin(), devices_.end(), &Model,
				    [](const Device *A, const Device *B) { return A->base() < B->base(); });
	const bool OverlapsNext = Pos != devices_.end() && (*Pos)->base() < Model.base() + Model.size();
	const bool OverlapsPrev = Pos != devices_.begin() && (*(Pos - 1))->base() + (*(Pos - 1))->size() > Model.base();
	if (OverlapsNext || OverlapsPrev) {
		throw std::logic_error("device window of " + Model.name() + " overlaps another");
	}
	devices_.insert(Pos, &Model);
}

Device *Bus::find(u64 Addr) const
{
	if (last_ != nullptr && Addr - last_->base() < last_->size()) {
		return last_;
	}
	auto Pos = std::upper_bound(devices_.begin(), devices_.end(), Addr,
				    [](u64 A, const Device *D) { return A < D->base(); });
	if (Pos == devices_.begin()) {
		return nullptr;
	}
	Device *D = *(Pos - 1);
	if (Addr - D->base() >= D->size()) {
		return nullptr;
	}
	last_ = D;
	return D;
}

} // namespace vb
