// The CPU emulation library's functions, reached through one table. The library is loaded
// when the first emulator is made, not at start: it costs about 7 MiB of resident memory,
// which the runs that never start the image engine do without.
#pragma once

#include <unicorn/unicorn.h>

namespace vb {

struct EmulationLibrary {
	decltype(&uc_open) open;
	decltype(&uc_close) close;
	decltype(&uc_strerror) strerror;
	decltype(&uc_ctl) ctl;
	decltype(&uc_hook_add) hook_add;
	decltype(&uc_hook_del) hook_del;
	decltype(&uc_mem_map_ptr) mem_map_ptr;
	decltype(&uc_mem_protect) mem_protect;
	decltype(&uc_mmio_map) mmio_map;
	decltype(&uc_mem_read) mem_read;
	decltype(&uc_reg_read) reg_read;
	decltype(&uc_reg_write) reg_write;
	decltype(&uc_emu_start) emu_start;
	decltype(&uc_emu_stop) emu_stop;
};

// The system's library by its soname, loaded on the first call and kept for the rest of the
// process; throws ImageError when it cannot be loaded or lacks a function.
const EmulationLibrary &emulation_library();

} // namespace vb
