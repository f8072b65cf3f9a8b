#include "iou_slcr.h"

namespace vb {

IouSlcr::IouSlcr(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {BNK0_EN_RX_SCHMITT_HYST, "BNK0_EN_RX_SCHMITT_HYST", 0, Access::RW},
				 {MIO_TRI0, "MIO_TRI0", 0xFFFFFFFF, Access::RW, nullptr, &IouSlcr::wrote_tri},
				 {OSPI_MUX_SEL, "OSPI_MUX_SEL", 0, Access::RW},
			 })
{
}

void IouSlcr::wrote_tri(u64)
{
	if (on_tri_change) {
		on_tri_change();
	}
}

} // namespace vb
