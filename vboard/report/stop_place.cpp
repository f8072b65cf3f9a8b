/*
 * Finds the batch and test a run stopped in, and formats numbers as hexadecimal text.
 */
#include <cstdio>

#include "reports.h"

namespace vb {

StopPlace stop_place(const RunSummary &S)
{
	StopPlace P;
	// A complete last batch means the stop came outside any batch, so batch stays 0 and test null.
	if (S.report.kind == StopKind::Finished || S.batches.empty() || S.batches.back().batch.complete) {
		return P;
	}
	P.batch = S.batches.size();
	for (const TestRecord &T : S.batches.back().tests) {
		if (T.verdict == Verdict::Stopped) {
			P.test = &T;
		}
	}
	return P;
}

std::string hex32(u32 Value)
{
	char Text[16];
	std::snprintf(Text, sizeof Text, "0x%08X", Value);
	return Text;
}

std::string hex64(u64 Value)
{
	char Text[24];
	std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
	return Text;
}

} // namespace vb
