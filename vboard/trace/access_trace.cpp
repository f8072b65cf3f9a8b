/*
 * Prints the board's register accesses as text, filtered by model name or address range. The
 * constructor checks the filter, marks each device as traced or not, and installs a callback on
 * the board; from then on each access record passes through wants() and, if accepted, write().
 * Names are compared without regard to case throughout.
 */
#include "access_trace.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/text.h"

namespace vb {

namespace {

bool same_name(const std::string &A, const std::string &B)
{
	// The size test comes first because std::equal reads as many characters of B as A has. The
	// casts keep negative char values out of tolower, where they are undefined.
	return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
		       return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
	       });
}

} // namespace

std::vector<std::string> traceable_names(Board &B)
{
	std::vector<std::string> Names;
	for (const Device *D : B.bus().devices()) {
		Names.push_back(D->name());
	}
	Names.emplace_back(kCoreMemoryName);
	return Names;
}

void check_trace_devices(Board &B, const std::vector<std::string> &Wanted)
{
	const std::vector<std::string> Names = traceable_names(B);
	for (const std::string &Want : Wanted) {
		if (std::none_of(Names.begin(), Names.end(), [&](const std::string &N) { return same_name(N, Want); })) {
			std::string Known;
			for (const std::string &N : Names) {
				Known += (Known.empty() ? "'" : ", '") + N + "'";
			}
			throw std::invalid_argument("no device " + quoted(Want) + " to trace; the board has " + Known);
		}
	}
}

AccessTrace::AccessTrace(Board &B, std::FILE *Out, TraceFilter Filter) : out_(Out), filter_(std::move(Filter))
{
	// Checked before any device or the tracer is touched, so a bad name throws and leaves the
	// board as it was.
	check_trace_devices(B, filter_.devices);
	// A model stays traced when the filter names it or one of its addresses.
	for (Device *D : B.bus().devices()) {
		bool On = filter_.empty() || named(D->name());
		for (const AddressRange &R : filter_.ranges) {
			// Both ends are inclusive. A device at 0x1000 of size 0x1000 ends at 0x1FFF: a range
			// starting at 0x1FFF selects it, one starting at 0x2000 does not.
			On = On || (R.low <= D->base() + D->size() - 1 && D->base() <= R.high);
		}
		D->set_traced(On);
	}
	std::fprintf(out_, "# qmb512-vboard register trace: ticks (%llu per second), seconds, access (R/W, bytes), address, "
			   "value, [model] register; a jumped poll adds its count of identical reads and their period\n",
		     static_cast<unsigned long long>(kTicksPerSecond));
	// The callback holds this, so the object must outlive every access the board reports through
	// it.
	B.tracer = [this](const AccessRecord &R) {
		if (wants(R)) {
			write(R);
		}
	};
}

bool AccessTrace::named(const std::string &Name) const
{
	return std::any_of(filter_.devices.begin(), filter_.devices.end(), [&](const std::string &W) { return same_name(W, Name); });
}

bool AccessTrace::wants(const AccessRecord &R) const
{
	if (filter_.empty()) {
		return true;
	}
	if (named(R.device != nullptr ? R.device->name() : kCoreMemoryName)) {
		return true;
	}
	// A traced device can still produce accesses outside the ranges, so each one is tested again
	// by the bytes it covers: 4 bytes at 0x1000 match a range starting at 0x1003.
	return std::any_of(filter_.ranges.begin(), filter_.ranges.end(), [&](const AddressRange &A) {
		return A.low <= R.addr + R.width - 1 && R.addr <= A.high;
	});
}

void AccessTrace::write(const AccessRecord &R)
{
	const char *Reg = R.device != nullptr ? R.device->register_name(R.addr - R.device->base()) : nullptr;
	// The value is padded to two hex digits per byte, so a 4-byte access shows eight.
	std::fprintf(out_, "%llu %.9f %c%u 0x%016llX 0x%0*llX [%s]%s%s", static_cast<unsigned long long>(R.at), seconds(R.at),
		     R.write ? 'W' : 'R', static_cast<unsigned>(R.width), static_cast<unsigned long long>(R.addr),
		     static_cast<int>(2 * R.width), static_cast<unsigned long long>(R.value),
		     R.device != nullptr ? R.device->name().c_str() : kCoreMemoryName, Reg != nullptr ? " " : "",
		     Reg != nullptr ? Reg : "");
	if (R.repeat > 1) {
		std::fprintf(out_, " x%llu every %llu ticks", static_cast<unsigned long long>(R.repeat),
			     static_cast<unsigned long long>(R.period));
	}
	std::fputc('\n', out_);
}

} // namespace vb
