#include "device.h"

#include <cstdio>

#include "board.h"

namespace vb {

Device::Device(Board &Owner, std::string Name, u64 Base, u64 Size)
	: board_(Owner), name_(std::move(Name)), base_(Base), size_(Size)
{
}

Device::~Device() = default;

bool Device::pure_read(u64) const { return true; }

bool Device::window(u64, Window &) { return false; }

void Device::finding(const std::string &What, u64 Offset, unsigned Width) const
{
	char Where[96];
	std::snprintf(Where, sizeof Where, " at 0x%llX (%s + 0x%llX, %u bytes)",
		      static_cast<unsigned long long>(base_ + Offset), name_.c_str(),
		      static_cast<unsigned long long>(Offset), Width);
	board_.stop(StopKind::Finding, What + Where);
}

} // namespace vb
