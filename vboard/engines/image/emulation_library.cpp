#include "engines/image/emulation_library.h"

#include <dlfcn.h>

#include <string>

#include "engines/image/elf_image.h"

namespace vb {

namespace {

// Always the installed library of this major version, never a file named from outside.
constexpr const char *kSoname = "libunicorn.so.2";

std::string load_error(const std::string &What)
{
	return "cannot load the CPU emulation library (Unicorn 2, Debian package libunicorn2): " + What;
}

template <class Fn> void resolve(void *Handle, const char *Name, Fn &Out)
{
	Out = reinterpret_cast<Fn>(::dlsym(Handle, Name));
	if (Out == nullptr) {
		throw ImageError(load_error(std::string(kSoname) + " has no function " + Name));
	}
}

EmulationLibrary load()
{
	void *Handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
	if (Handle == nullptr) {
		throw ImageError(load_error(::dlerror()));
	}
	// Never closed: emulators may be made again, and the library's own state lives on.
	EmulationLibrary L{};
	resolve(Handle, "uc_open", L.open);
	resolve(Handle, "uc_close", L.close);
	resolve(Handle, "uc_strerror", L.strerror);
	resolve(Handle, "uc_ctl", L.ctl);
	resolve(Handle, "uc_hook_add", L.hook_add);
	resolve(Handle, "uc_hook_del", L.hook_del);
	resolve(Handle, "uc_mem_map_ptr", L.mem_map_ptr);
	resolve(Handle, "uc_mem_protect", L.mem_protect);
	resolve(Handle, "uc_mmio_map", L.mmio_map);
	resolve(Handle, "uc_mem_read", L.mem_read);
	resolve(Handle, "uc_reg_read", L.reg_read);
	resolve(Handle, "uc_reg_write", L.reg_write);
	resolve(Handle, "uc_emu_start", L.emu_start);
	resolve(Handle, "uc_emu_stop", L.emu_stop);
	return L;
}

} // namespace

const EmulationLibrary &emulation_library()
{
	static const EmulationLibrary Library = load(); // a failed load is tried again on the next call
	return Library;
}

} // namespace vb
