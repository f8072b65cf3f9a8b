/*
 * Passes the core's accesses to the two mailbox registers on to optional hooks, each with the
 * virtual time and the low 32 bits; with no hook set, the registers act as plain storage.
 */
#include "pmc_global.h"

#include "core/board.h"

namespace vb {

PmcGlobal::PmcGlobal(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {PGGS_REG1, "PGGS_REG1", 0, Access::RW, &PmcGlobal::read_request, &PmcGlobal::wrote_request},
				 {PGGS_REG4, "PGGS_REG4", 0, Access::RW, nullptr, &PmcGlobal::wrote_result},
			 })
{
}

u64 PmcGlobal::read_request(u64 Stored)
{
	if (on_request_read) {
		on_request_read(board_.now(), static_cast<u32>(Stored));
	}
	// Stored was taken before the hook ran, so a set_request() made inside the hook does not alter
	// this read.
	return Stored;
}

void PmcGlobal::wrote_request(u64 Written)
{
	if (on_request_write) {
		on_request_write(board_.now(), static_cast<u32>(Written));
	}
}

void PmcGlobal::wrote_result(u64 Written)
{
	if (on_result_write) {
		on_result_write(board_.now(), static_cast<u32>(Written));
	}
}

} // namespace vb
