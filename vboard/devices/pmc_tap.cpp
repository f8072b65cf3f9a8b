/*
 * Provides a read-only version register that starts as 0x1000 (0x10 << 8).
 */
#include "pmc_tap.h"

namespace vb {

PmcTap::PmcTap(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {VERSION, "VERSION", static_cast<u64>(kDefaultPsVersion) << 8, Access::RO},
			 })
{
}

} // namespace vb
