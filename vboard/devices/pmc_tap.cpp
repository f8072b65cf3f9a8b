/*
 * Holds one read-only version register, at first 0x10 << 8 = 0x1000.
 */
#include "pmc_tap.h"

namespace vb {

PmcTap::PmcTap(Board &Owner)
	: RegisterDevice(Owner, "PMC TAP", kBase, 0x10000,
			 {
				 {VERSION, "VERSION", static_cast<u64>(kDefaultPsVersion) << 8, Access::RO},
			 })
{
}

} // namespace vb
