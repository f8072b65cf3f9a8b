// The register trace: every access the board's tracer sees, one line each, optionally only
// those of some models or address ranges. Models the filter leaves out keep their direct
// windows, so a trace of a few devices does not slow the memory sweeps down.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/board.h"

namespace vb {

struct AddressRange {
	u64 low;
	u64 high; // inclusive
};

struct TraceFilter {
	std::vector<std::string> devices; // model names as the trace prints them, any case
	std::vector<AddressRange> ranges;
	bool empty() const { return devices.empty() && ranges.empty(); }
};

// The name the trace gives the core's own memory (the firmware's data and stack).
inline constexpr const char *kCoreMemoryName = "core memory";

class AccessTrace {
public:
	// Throws std::invalid_argument naming a device filter that matches no model.
	AccessTrace(Board &B, std::FILE *Out, TraceFilter Filter);
	AccessTrace(const AccessTrace &) = delete;
	AccessTrace &operator=(const AccessTrace &) = delete;

private:
	bool wants(const AccessRecord &R) const;
	bool named(const std::string &Name) const;
	void write(const AccessRecord &R);

	std::FILE *out_;
	TraceFilter filter_;
};

// The names a device filter may use: the board's models and the core's own memory.
std::vector<std::string> traceable_names(Board &B);
// Throws std::invalid_argument naming the first of Wanted that names no model.
void check_trace_devices(Board &B, const std::vector<std::string> &Wanted);

} // namespace vb
