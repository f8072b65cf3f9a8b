/*
 * Checks a model's window against the memory map as the model is built, gives the answers for
 * models that override nothing (pure reads, no foreseen change, no direct window), and turns a
 * model's finding into a stop of the board.
 */
#include "core/device.h"

#include <cstdio>
#include <stdexcept>

#include "core/board.h"
#include "memory_map.h"

namespace vb {

Device::Device(Board &Owner, const Place &At)
	: board_(Owner), name_(At.name), base_(At.base), size_(At.size), normal_(QMemoryMap_TypeOf(At.base) == MemType::Memory)
{
	// The last byte counts too: 0x10000 bytes from 0xF1110000 must still have the base's type at
	// 0xF111FFFF.
	if (QMemoryMap_TypeOf(base_) == MemType::Invalid || QMemoryMap_TypeOf(base_ + size_ - 1) != QMemoryMap_TypeOf(base_)) {
		throw std::logic_error("device window of " + name_ + " does not lie in one mapped range");
	}
}

Device::~Device() = default;

bool Device::pure_read(u64) const { return true; }

u64 Device::next_change(u64) { return kNever; }

bool Device::window(u64, Window &) { return false; }

const char *Device::register_name(u64) const { return nullptr; }

unsigned Device::register_width(u64) const { return 0; }

void Device::finding(const std::string &What, u64 Offset, unsigned Width) const
{
	char Where[96];
	// snprintf cuts a long model name to fit, while What, joined as a string, stays whole.
	std::snprintf(Where, sizeof Where, " at 0x%llX (%s + 0x%llX, %u bytes)",
		      static_cast<unsigned long long>(base_ + Offset), name_.c_str(),
		      static_cast<unsigned long long>(Offset), Width);
	board_.stop(StopKind::Finding, What + Where, base_ + Offset);
}

} // namespace vb
