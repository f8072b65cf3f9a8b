// The JSON report: per batch the request, the result word and every requested test with its
// verdict, its start and end in virtual time and its console text; what became of each
// request; the scenario's checks of the board at the end; how the run ended and where the
// core stopped.
#include <cstdio>

#include "escape.h"
#include "reports.h"

namespace vb {

namespace {

std::string number(u64 Value) { return std::to_string(Value); }

std::string secs(u64 Ticks) { return format("%.9f", seconds(Ticks)); }

// "name": seconds, "name_ticks": ticks
std::string time_pair(const char *Name, u64 Ticks)
{
	return std::string("\"") + Name + "\": " + secs(Ticks) + ", \"" + Name + "_ticks\": " + number(Ticks);
}

std::string null_time_pair(const char *Name) { return std::string("\"") + Name + "\": null, \"" + Name + "_ticks\": null"; }

void test_json(std::FILE *Out, const TestRecord &T, bool Last)
{
	std::fprintf(Out, "        {\"bit\": %u, \"name\": %s, \"verdict\": %s, ", T.bit, json_string(T.name).c_str(),
		     json_string(to_string(T.verdict)).c_str());
	if (T.started) {
		std::fprintf(Out, "%s, %s,\n", time_pair("start", T.start).c_str(), time_pair("end", T.end).c_str());
	} else {
		std::fprintf(Out, "%s, %s,\n", null_time_pair("start").c_str(), null_time_pair("end").c_str());
	}
	std::fprintf(Out, "         \"console\": %s}%s\n", json_string(T.console).c_str(), Last ? "" : ",");
}

} // namespace

void write_json(std::FILE *Out, const RunSummary &S)
{
	const RunReport &R = S.report;
	std::fprintf(Out, "{\n  \"scenario\": %s,\n  \"ticks_per_second\": %llu,\n  \"batches\": [",
		     S.scenario.empty() ? "null" : json_string(S.scenario).c_str(),
		     static_cast<unsigned long long>(kTicksPerSecond));
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const BatchRecord &B = S.batches[n];
		std::fprintf(Out, "%s\n    {\"batch\": %zu, \"request\": \"%s\", \"result\": \"%s\", \"complete\": %s,\n", n ? "," : "",
			     n + 1, hex32(B.batch.request).c_str(), hex32(B.batch.result).c_str(),
			     B.batch.complete ? "true" : "false");
		std::fprintf(Out, "     %s, %s, %s,\n     \"tests\": [", time_pair("requested_at", B.batch.requested_at).c_str(),
			     time_pair("start", B.batch.started_at).c_str(),
			     (B.batch.complete ? time_pair("end", B.batch.done_at) : null_time_pair("end")).c_str());
		if (!B.tests.empty()) {
			std::fputc('\n', Out);
		}
		for (size_t t = 0; t < B.tests.size(); ++t) {
			test_json(Out, B.tests[t], t + 1 == B.tests.size());
		}
		std::fprintf(Out, "%s]}", B.tests.empty() ? "" : "      ");
	}
	std::fprintf(Out, "%s],\n  \"requests\": [", S.batches.empty() ? "" : "\n  ");
	for (size_t n = 0; n < R.requests.size(); ++n) {
		const RequestRecord &Q = R.requests[n];
		std::fprintf(Out, "%s\n    {\"mask\": \"%s\", %s, \"fate\": %s, ", n ? "," : "", hex32(Q.mask).c_str(),
			     time_pair("written_at", Q.written_at).c_str(), json_string(to_string(Q.fate)).c_str());
		std::fprintf(Out, "%s, \"batch\": %s}",
			     (Q.fate == RequestFate::Pending ? null_time_pair("fate_at") : time_pair("fate_at", Q.fate_at)).c_str(),
			     Q.batch == RequestRecord::kNoBatch ? "null" : number(Q.batch + 1).c_str());
	}
	std::fprintf(Out, "%s],\n  \"checks\": [", R.requests.empty() ? "" : "\n  ");
	for (size_t n = 0; n < S.checks.size(); ++n) {
		const CheckRecord &C = S.checks[n];
		std::fprintf(Out, "%s\n    {\"key\": %s, \"held\": %s, \"differs\": %s}", n ? "," : "", json_string(C.key).c_str(),
			     C.differs.empty() ? "true" : "false", C.differs.empty() ? "null" : json_string(C.differs).c_str());
	}
	const StopPlace P = stop_place(S);
	std::fprintf(Out, "%s],\n  \"end\": {\"kind\": %s, \"reason\": %s, %s,\n", S.checks.empty() ? "" : "\n  ",
		     json_string(to_string(R.kind)).c_str(), json_string(R.what).c_str(), time_pair("at", R.end).c_str());
	std::fprintf(Out, "          \"source\": %s, \"address\": %s, \"batch\": %s, \"test\": %s}\n}\n",
		     R.source.empty() ? "null" : json_string(R.source).c_str(),
		     R.address == kNever ? "null" : json_string(hex64(R.address)).c_str(),
		     P.batch == 0 ? "null" : number(P.batch).c_str(), P.test == nullptr ? "null" : json_string(P.test->name).c_str());
}

} // namespace vb
