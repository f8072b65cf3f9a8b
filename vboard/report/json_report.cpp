// The JSON report: per batch the request, the result word and every requested test with its
// verdict, its start and end in virtual time, what its console text says it measured and the
// text itself; what became of each request, with the tests it asked for that did not run;
// the scenario's checks of the board at the end; how the run ended and where the core
// stopped.
#include <cstdio>

#include "escape.h"
#include "measurements.h"
#include "reports.h"

namespace vb {

namespace {

std::string number(u64 Value) { return std::to_string(Value); }

std::string secs(u64 Ticks) { return format("%.9f", seconds(Ticks)); }

// "name": seconds, "name_ticks": ticks, or both null when the time is not known.
std::string time_pair(const char *Name, std::optional<u64> Ticks)
{
	if (!Ticks) {
		return std::string("\"") + Name + "\": null, \"" + Name + "_ticks\": null";
	}
	return std::string("\"") + Name + "\": " + secs(*Ticks) + ", \"" + Name + "_ticks\": " + number(*Ticks);
}

std::optional<u64> when(bool Known, u64 Ticks) { return Known ? std::optional<u64>(Ticks) : std::nullopt; }

std::string json_or_null(const std::optional<u32> &Value) { return Value ? number(*Value) : "null"; }

std::string clocks_json(const Measurements &M)
{
	std::string Text = "\"clocks\": [";
	for (size_t i = 0; i < M.clocks.size(); ++i) {
		const ClockReading &C = M.clocks[i];
		Text += (i ? ", " : "") + std::string("{\"name\": ") + json_string(C.name) + ", \"mhz\": " + C.mhz +
			", \"band\": " + (C.in_band ? "\"passed\"}" : "\"failed\"}");
	}
	return Text + "]";
}

std::string rtc_json(const Measurements &M)
{
	static constexpr std::string_view kReads[] = {"last_set", "current", "set_to", "after_set", "after_delay_1", "after_delay_2"};
	std::string Text = "\"rtc\": {";
	for (const std::string_view What : kReads) {
		std::string Time = "null";
		for (const RtcReading &R : M.rtc) {
			Time = R.what == What ? json_string(R.time) : Time;
		}
		Text += (What == kReads[0] ? "\"" : ", \"") + std::string(What) + "\": " + Time;
	}
	return Text + "}";
}

std::string dram_json(const Measurements &M)
{
	std::string Text = "\"dram\": {\"passes\": [";
	for (size_t p = 0; p < M.dram.size(); ++p) {
		const DramPass &P = M.dram[p];
		Text += (p ? ", " : "") + std::string("{\"pass\": ") + json_string(P.name) + ", \"caches\": " +
			(P.caches_on ? "\"on\"" : "\"off\"") + ", \"stages\": [";
		for (size_t s = 0; s < P.stages.size(); ++s) {
			const DramStage &S = P.stages[s];
			Text += (s ? ", " : "") + std::string("{\"stage\": ") + json_string(S.name) +
				", \"errors\": " + number(S.errors) + ", \"status\": " +
				(!S.success ? "null" : *S.success ? "\"SUCCESS\"" : "\"FAILURE\"") + "}";
		}
		Text += "], \"errors\": " + json_or_null(P.errors) + "}";
	}
	return Text + "], \"total_errors\": " + json_or_null(M.dram_total_errors) + "}";
}

std::string string_list(const std::vector<std::string> &Items)
{
	std::string Text = "[";
	for (size_t i = 0; i < Items.size(); ++i) {
		Text += (i ? ", " : "") + json_string(Items[i]);
	}
	return Text + "]";
}

std::string flash_json(const Measurements &M)
{
	return "\"flash\": {\"id\": " + string_list(M.flash_id) + ", \"failures\": " + string_list(M.flash_failures) + "}";
}

// The figures the test's text shows, for the tests that measure something.
std::string measurements_json(const TestRecord &T)
{
	const Measurements M = measure(T.name, T.console);
	switch (M.kind) {
	case Measurements::Kind::Clocks: return clocks_json(M);
	case Measurements::Kind::Rtc: return rtc_json(M);
	case Measurements::Kind::Dram: return dram_json(M);
	case Measurements::Kind::Flash: return flash_json(M);
	case Measurements::Kind::None: break;
	}
	return {};
}

void test_json(std::FILE *Out, const TestRecord &T, bool Timed, bool Last)
{
	std::fprintf(Out, "        {\"bit\": %u, \"name\": %s, \"verdict\": %s, ", T.bit, json_string(T.name).c_str(),
		     json_string(to_string(T.verdict)).c_str());
	const bool Known = Timed && T.started;
	std::fprintf(Out, "%s, %s,\n", time_pair("start", when(Known, T.start)).c_str(), time_pair("end", when(Known, T.end)).c_str());
	if (!T.cut_off.empty()) {
		std::fprintf(Out, "         \"cut_off\": %s,\n", json_string(T.cut_off).c_str());
	}
	const std::string Figures = measurements_json(T);
	if (!Figures.empty()) {
		std::fprintf(Out, "         \"measurements\": {%s},\n", Figures.c_str());
	}
	std::fputs("         \"console\": ", Out);
	put_json_string(Out, T.console);
	std::fprintf(Out, "}%s\n", Last ? "" : ",");
}

} // namespace

void write_json(std::FILE *Out, const RunSummary &S)
{
	const RunReport &R = S.report;
	const bool Timed = !S.capture;
	std::fprintf(Out, "{\n  \"scenario\": %s,\n", S.scenario.empty() ? "null" : json_string(S.scenario).c_str());
	if (S.capture) {
		std::fprintf(Out, "  \"capture\": %s,\n", S.capture->empty() ? "null" : json_string(*S.capture).c_str());
	}
	std::fprintf(Out, "  \"ticks_per_second\": %llu,\n  \"batches\": [", static_cast<unsigned long long>(kTicksPerSecond));
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const BatchRecord &B = S.batches[n];
		std::fprintf(Out, "%s\n    {\"batch\": %zu, \"request\": \"%s\", \"result\": \"%s\", \"complete\": %s,\n", n ? "," : "",
			     n + 1, hex32(B.batch.request).c_str(), hex32(B.batch.result).c_str(),
			     B.batch.complete ? "true" : "false");
		std::fprintf(Out, "     %s, %s, %s,\n     \"tests\": [",
			     time_pair("requested_at", when(Timed, B.batch.requested_at)).c_str(),
			     time_pair("start", when(Timed, B.batch.started_at)).c_str(),
			     time_pair("end", when(Timed && B.batch.complete, B.batch.done_at)).c_str());
		if (!B.tests.empty()) {
			std::fputc('\n', Out);
		}
		for (size_t t = 0; t < B.tests.size(); ++t) {
			test_json(Out, B.tests[t], Timed, t + 1 == B.tests.size());
		}
		std::fprintf(Out, "%s]}", B.tests.empty() ? "" : "      ");
	}
	std::fprintf(Out, "%s],\n  \"requests\": [", S.batches.empty() ? "" : "\n  ");
	for (size_t n = 0; n < R.requests.size(); ++n) {
		const RequestRecord &Q = R.requests[n];
		std::fprintf(Out, "%s\n    {\"mask\": \"%s\", %s, \"fate\": %s, ", n ? "," : "", hex32(Q.mask).c_str(),
			     time_pair("written_at", Q.written_at).c_str(), json_string(to_string(Q.fate)).c_str());
		std::fprintf(Out, "%s, \"batch\": %s, \"not_run\": %s}",
			     time_pair("fate_at", when(Q.fate != RequestFate::Pending, Q.fate_at)).c_str(),
			     Q.batch == RequestRecord::kNoBatch ? "null" : number(Q.batch + 1).c_str(),
			     string_list(unserved_names(S, n)).c_str());
	}
	std::fprintf(Out, "%s],\n  \"checks\": [", R.requests.empty() ? "" : "\n  ");
	for (size_t n = 0; n < S.checks.size(); ++n) {
		const CheckRecord &C = S.checks[n];
		std::fprintf(Out, "%s\n    {\"key\": %s, \"held\": %s, \"differs\": %s}", n ? "," : "", json_string(C.key).c_str(),
			     C.differs.empty() ? "true" : "false", C.differs.empty() ? "null" : json_string(C.differs).c_str());
	}
	const StopPlace P = stop_place(S);
	std::fprintf(Out, "%s],\n  \"end\": {\"kind\": %s, \"reason\": %s, %s,\n", S.checks.empty() ? "" : "\n  ",
		     json_string(to_string(R.kind)).c_str(), json_string(end_reason(S)).c_str(), time_pair("at", when(Timed, R.end)).c_str());
	std::fprintf(Out, "          \"source\": %s, \"address\": %s, \"batch\": %s, \"test\": %s}\n}\n",
		     R.source.empty() ? "null" : json_string(R.source).c_str(),
		     R.address == kNever ? "null" : json_string(hex64(R.address)).c_str(),
		     P.batch == 0 ? "null" : number(P.batch).c_str(), P.test == nullptr ? "null" : json_string(P.test->name).c_str());
}

} // namespace vb
