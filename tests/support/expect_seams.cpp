#include "support/expect_seams.h"

#include <cstdio>

namespace qt {

namespace {
struct Diverged {};

const char *kind_name(ExpectSeams::Kind K)
{
	switch (K) {
	case ExpectSeams::Kind::BusRead: return "read";
	case ExpectSeams::Kind::BusWrite: return "write";
	case ExpectSeams::Kind::Counter: return "counter read";
	case ExpectSeams::Kind::SysRead: return "system register read";
	case ExpectSeams::Kind::SysWrite: return "system register write";
	case ExpectSeams::Kind::Cache: return "maintenance";
	case ExpectSeams::Kind::Barrier: return "barrier";
	}
	return "?";
}
} // namespace

std::string ExpectSeams::Access::describe() const
{
	char Text[128];
	std::snprintf(Text, sizeof Text, "%s of %u bytes at 0x%llX value 0x%llX", kind_name(kind), width,
		      static_cast<unsigned long long>(addr), static_cast<unsigned long long>(value));
	return Text;
}

ExpectSeams::ExpectSeams() : scope_(*this) {}

ExpectSeams::~ExpectSeams()
{
	if (!verified_) {
		verify();
	}
}

ExpectSeams &ExpectSeams::read(u64 Addr, u64 Value, unsigned Width)
{
	expected_.push_back({Kind::BusRead, Addr, Width, Value});
	return *this;
}
ExpectSeams &ExpectSeams::write(u64 Addr, u64 Value, unsigned Width)
{
	expected_.push_back({Kind::BusWrite, Addr, Width, Value});
	return *this;
}
ExpectSeams &ExpectSeams::counter(u64 Value)
{
	expected_.push_back({Kind::Counter, 0, 8, Value});
	return *this;
}
ExpectSeams &ExpectSeams::sysread(SysReg Reg, u64 Value)
{
	expected_.push_back({Kind::SysRead, static_cast<u64>(Reg), 8, Value});
	return *this;
}
ExpectSeams &ExpectSeams::syswrite(SysReg Reg, u64 Value)
{
	expected_.push_back({Kind::SysWrite, static_cast<u64>(Reg), 8, Value});
	return *this;
}
ExpectSeams &ExpectSeams::cache(CacheOp Op, u64 Operand)
{
	expected_.push_back({Kind::Cache, static_cast<u64>(Op), 8, Operand});
	return *this;
}
ExpectSeams &ExpectSeams::fence(Barrier B)
{
	expected_.push_back({Kind::Barrier, static_cast<u64>(B), 0, 0});
	return *this;
}

u64 ExpectSeams::take(const Access &Seen, bool IsRead)
{
	++seen_;
	if (expected_.empty()) {
		ADD_FAILURE() << "access #" << seen_ << " not expected: " << Seen.describe();
		throw Diverged{};
	}
	const Access Want = expected_.front();
	const bool Same = Want.kind == Seen.kind && Want.addr == Seen.addr && Want.width == Seen.width &&
			  (IsRead || Want.value == Seen.value);
	if (!Same) {
		ADD_FAILURE() << "access #" << seen_ << " differs\n  expected: " << Want.describe()
			      << "\n  actual:   " << Seen.describe();
		throw Diverged{};
	}
	expected_.pop_front();
	return Want.value;
}

u64 ExpectSeams::bus_read(UINTPTR Addr, unsigned Width) { return take({Kind::BusRead, Addr, Width, 0}, true); }
void ExpectSeams::bus_write(UINTPTR Addr, unsigned Width, u64 Value)
{
	take({Kind::BusWrite, Addr, Width, Value}, false);
}
u64 ExpectSeams::counter_read() { return take({Kind::Counter, 0, 8, 0}, true); }
u64 ExpectSeams::sysreg_read(SysReg Reg) { return take({Kind::SysRead, static_cast<u64>(Reg), 8, 0}, true); }
void ExpectSeams::sysreg_write(SysReg Reg, u64 Value) { take({Kind::SysWrite, static_cast<u64>(Reg), 8, Value}, false); }
void ExpectSeams::cache_op(CacheOp Op, u64 Operand) { take({Kind::Cache, static_cast<u64>(Op), 8, Operand}, false); }
void ExpectSeams::barrier(Barrier B) { take({Kind::Barrier, static_cast<u64>(B), 0, 0}, false); }

void ExpectSeams::loop_forever(const char8 *Why, const char8 *File, s32 Line)
{
	parked_ = Parked{Why != nullptr ? Why : "", File != nullptr ? File : "", Line};
	throw Diverged{};
}

bool ExpectSeams::run(const std::function<void()> &Code)
{
	try {
		Code();
		return true;
	} catch (const Diverged &) {
		return false;
	}
}

void ExpectSeams::verify()
{
	verified_ = true;
	for (const Access &Left : expected_) {
		ADD_FAILURE() << "expected access never happened: " << Left.describe();
	}
	expected_.clear();
}

} // namespace qt
