#include "coverage/record_json.h"

#include <stdexcept>

#include "code_coverage/reports.h"
#include "coverage/fault_classes.h"
#include "coverage/json_read.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

constexpr const char *kFormat = "qmb512-coverage 1";

std::string str(const std::string &S) { return json_string(S); }

std::string opt_str(const std::string &S) { return S.empty() ? "null" : json_string(S); }

std::string str_array(const std::vector<std::string> &Items)
{
	std::string Out = "[";
	for (size_t i = 0; i < Items.size(); ++i) {
		Out += (i ? ", " : "") + json_string(Items[i]);
	}
	return Out + "]";
}

// The outcome's fields, shared by a fault's record and a worker's result.
std::string outcome_fields(const RunResult &R)
{
	std::string Out = "\"outcome\": " + str(to_string(R.outcome));
	Out += ", \"failed\": " + str_array(R.failed);
	Out += ", \"result\": " + (R.complete ? str(hex32(R.result)) : std::string("null"));
	Out += ", \"evidence\": " + opt_str(R.evidence.line);
	Out += ", \"evidence_test\": " + opt_str(R.evidence.test);
	Out += ", \"stage\": " + opt_str(R.evidence.stage);
	Out += ", \"stop\": " + opt_str(R.stop);
	Out += ", \"end_check\": " + opt_str(R.check);
	Out += format(", \"cost\": {\"host_seconds\": %.6f, \"virtual_seconds\": %.6f, \"ended_early\": %s}", R.host_seconds,
		      R.virtual_seconds, R.cut ? "true" : "false");
	return Out;
}

std::string text_of(const Json &J, const char *What)
{
	if (J.type == Json::Type::Null) {
		return {};
	}
	if (J.type != Json::Type::String) {
		throw std::runtime_error(std::string(What) + " is not a string");
	}
	return J.text;
}

std::vector<std::string> texts_of(const Json &J, const char *What)
{
	std::vector<std::string> Out;
	for (const Json &I : J.items) {
		Out.push_back(text_of(I, What));
	}
	return Out;
}

u32 word_of(const Json &J, const char *What)
{
	const std::string T = text_of(J, What);
	if (T.size() < 3 || T.compare(0, 2, "0x") != 0) {
		throw std::runtime_error(std::string(What) + " is not a hexadecimal word");
	}
	return static_cast<u32>(std::stoul(T.substr(2), nullptr, 16));
}

RunResult outcome_of(const Json &J)
{
	RunResult R;
	if (!outcome_from(text_of(J["outcome"], "outcome"), R.outcome)) {
		throw std::runtime_error("unknown outcome");
	}
	R.failed = texts_of(J["failed"], "failed");
	R.complete = J["result"].type != Json::Type::Null;
	R.result = R.complete ? word_of(J["result"], "result") : 0U;
	R.evidence = Evidence{text_of(J["evidence"], "evidence"), text_of(J["evidence_test"], "evidence_test"),
			      text_of(J["stage"], "stage")};
	R.stop = text_of(J["stop"], "stop");
	R.check = text_of(J["end_check"], "end_check");
	const Json &Cost = J["cost"];
	R.host_seconds = Cost["host_seconds"].number();
	R.virtual_seconds = Cost["virtual_seconds"].number();
	R.cut = Cost["ended_early"].boolean;
	return R;
}

std::string record_line(const Coverage &C, const FaultRecord &R)
{
	const FamilyInfo &F = C.families.at(R.family);
	std::string Out = format("{\"index\": %zu, \"family\": %s, \"number\": %zu, \"engine\": %s, \"parameters\": {", R.index,
				 str(F.name).c_str(), R.number + 1, str(C.engine).c_str());
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		Out += (i ? ", " : "") + str(F.parameters[i]) + ": " + str(R.labels.at(i));
	}
	Out += "}, " + outcome_fields(R.run);
	Out += ", \"known\": " + (R.known >= 0 ? std::to_string(R.known + 1) : std::string("null"));
	Out += ", \"lost\": " + (R.lost >= 0 ? std::to_string(R.lost + 1) : std::string("null"));
	Out += ", \"control\": " + (R.control >= 0 ? std::to_string(R.control + 1) : std::string("null"));
	Out += ", \"march_c_escape\": " + (R.march_c_escape >= 0 ? std::to_string(R.march_c_escape + 1) : std::string("null"));
	Out += ", \"scenario\": " + str(R.scenario) + "}";
	return Out;
}

std::string entries(const std::vector<KnownInfo> &List)
{
	std::string Out = "[";
	for (size_t i = 0; i < List.size(); ++i) {
		Out += (i ? ", " : "") + format("{\"match\": %s, \"reason\": %s}", str(List[i].match).c_str(), str(List[i].reason).c_str());
	}
	return Out + "]";
}

std::vector<KnownInfo> entries_of(const Json &J)
{
	std::vector<KnownInfo> Out;
	for (const Json &K : J.items) {
		Out.push_back(KnownInfo{text_of(K["match"], "match"), text_of(K["reason"], "reason")});
	}
	return Out;
}

int number_of(const Json &J) { return J.type == Json::Type::Null ? -1 : static_cast<int>(J.integer()) - 1; }

void write_family(std::FILE *Out, const FamilyInfo &F, bool Last)
{
	std::fprintf(Out, "    {\"name\": %s, \"title\": %s, \"request\": %s, \"healthy\": %s, \"max_time\": %.9g, \"faults\": %zu,\n",
		     str(F.name).c_str(), str(F.title).c_str(), str(hex32(F.request)).c_str(), str(hex32(F.healthy)).c_str(),
		     F.max_time, F.faults);
	std::fputs("     \"parameters\": [", Out);
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		std::fprintf(Out, "%s{\"name\": %s, \"values\": %s}", i ? ", " : "", str(F.parameters[i]).c_str(),
			     str_array(F.labels[i]).c_str());
	}
	std::fprintf(Out, "],\n     \"matrix\": %s,\n     \"known\": %s,\n     \"lost\": %s,\n     \"controls\": %s,\n     \"class\": %s, \"march_c_escapes\": %s}%s\n",
		     F.rows.empty() ? "null" : ("[" + str(F.rows) + ", " + str(F.columns) + "]").c_str(), entries(F.known).c_str(),
		     entries(F.lost).c_str(), entries(F.controls).c_str(), opt_str(F.fault_class).c_str(), entries(F.march_c_escapes).c_str(),
		     Last ? "" : ",");
}

} // namespace

std::string result_json(const RunResult &R) { return "{" + outcome_fields(R) + "}\n"; }

bool result_from_json(const std::string &Text, RunResult &R)
{
	try {
		R = outcome_of(parse_json(Text));
		return true;
	} catch (const JsonError &) {
	} catch (const std::exception &) {
	}
	return false;
}

void write_coverage_json(std::FILE *Out, const Coverage &C)
{
	size_t Count[7] = {};
	size_t Unknown = 0, Lost = 0, UnknownLost = 0, Controls = 0;
	for (const FaultRecord &R : C.faults) {
		++Count[static_cast<int>(R.run.outcome)];
		Unknown += unknown_escape(R) ? 1 : 0;
		Lost += data_lost(R) ? 1 : 0;
		UnknownLost += unknown_loss(R) ? 1 : 0;
		Controls += R.control >= 0 ? 1 : 0;
	}
	std::fprintf(Out, "{\n  \"format\": %s,\n  \"title\": %s,\n  \"campaign\": %s,\n  \"digest\": %s,\n  \"engine\": %s,\n",
		     str(kFormat).c_str(), str(C.title).c_str(), str(C.campaign).c_str(), str(C.digest).c_str(),
		     str(C.engine).c_str());
	std::fprintf(Out, "  \"image\": %s,\n  \"image_digest\": %s,\n", opt_str(C.image).c_str(), opt_str(C.image_digest).c_str());
	std::fprintf(Out, "  \"shard\": [%u, %u],\n  \"total\": %zu,\n", C.shard, C.shards, C.total);
	if (C.code) {
		// Only with --code-coverage: a campaign without it writes what it always wrote.
		std::fprintf(Out, "  \"code_coverage\": %s,\n", str(kCodeTracefile).c_str());
	}
	std::fprintf(Out,
		     "  \"summary\": {\"faults\": %zu, \"detected\": %zu, \"escaped\": %zu, \"stopped\": %zu, \"error\": %zu, "
		     "\"timed_out\": %zu, \"unknown_escapes\": %zu, \"data_lost\": %zu, \"unknown_losses\": %zu, \"controls\": %zu, "
		     "\"false_alarms\": %zu},\n",
		     C.faults.size(), Count[0], Count[1], Count[2], Count[3], Count[static_cast<int>(Outcome::TimedOut)], Unknown, Lost,
		     UnknownLost, Controls, Count[static_cast<int>(Outcome::FalseAlarm)]);
	std::fprintf(Out, "  \"classes\": %s,\n", class_table_json(C).c_str());
	std::fputs("  \"families\": [\n", Out);
	for (size_t i = 0; i < C.families.size(); ++i) {
		write_family(Out, C.families[i], i + 1 == C.families.size());
	}
	std::fputs("  ],\n  \"faults\": [", Out);
	for (size_t i = 0; i < C.faults.size(); ++i) {
		std::fprintf(Out, "%s\n    %s", i ? "," : "", record_line(C, C.faults[i]).c_str());
	}
	std::fputs("\n  ]\n}\n", Out);
}

Coverage read_coverage_json(const std::string &Text)
{
	const Json J = parse_json(Text);
	if (text_of(J["format"], "format") != kFormat) {
		throw std::runtime_error(std::string("not a coverage file of this tool (format \"") + kFormat + "\")");
	}
	Coverage C;
	C.title = text_of(J["title"], "title");
	C.campaign = text_of(J["campaign"], "campaign");
	C.digest = text_of(J["digest"], "digest");
	C.engine = text_of(J["engine"], "engine");
	C.image = text_of(J["image"], "image");
	C.image_digest = text_of(J["image_digest"], "image_digest");
	if (J["shard"].items.size() != 2) {
		throw std::runtime_error("shard is not [K, N]");
	}
	C.shard = static_cast<unsigned>(J["shard"].items[0].integer());
	C.shards = static_cast<unsigned>(J["shard"].items[1].integer());
	C.total = J["total"].integer();
	if (J["code_coverage"].type != Json::Type::Null) {
		C.code_file = text_of(J["code_coverage"], "code_coverage");
	}
	for (const Json &Fj : J["families"].items) {
		FamilyInfo F;
		F.name = text_of(Fj["name"], "family name");
		F.title = text_of(Fj["title"], "family title");
		F.request = word_of(Fj["request"], "request");
		F.healthy = word_of(Fj["healthy"], "healthy");
		F.max_time = Fj["max_time"].number();
		F.faults = Fj["faults"].integer();
		for (const Json &P : Fj["parameters"].items) {
			F.parameters.push_back(text_of(P["name"], "parameter name"));
			F.labels.push_back(texts_of(P["values"], "parameter value"));
		}
		if (Fj["matrix"].items.size() == 2) {
			F.rows = text_of(Fj["matrix"].items[0], "matrix");
			F.columns = text_of(Fj["matrix"].items[1], "matrix");
		}
		F.known = entries_of(Fj["known"]);
		F.lost = entries_of(Fj["lost"]);
		F.controls = entries_of(Fj["controls"]);
		F.fault_class = text_of(Fj["class"], "class");
		F.march_c_escapes = entries_of(Fj["march_c_escapes"]);
		C.families.push_back(std::move(F));
	}
	for (const Json &Rj : J["faults"].items) {
		FaultRecord R;
		R.index = Rj["index"].integer();
		const std::string Family = text_of(Rj["family"], "family");
		R.family = C.families.size();
		for (size_t i = 0; i < C.families.size(); ++i) {
			R.family = C.families[i].name == Family ? i : R.family;
		}
		if (R.family == C.families.size()) {
			throw std::runtime_error("fault " + std::to_string(R.index) + " names no family of the file");
		}
		R.number = Rj["number"].integer() - 1;
		if (text_of(Rj["engine"], "engine") != C.engine) {
			throw std::runtime_error("fault " + std::to_string(R.index) + " ran on another engine than the file says");
		}
		for (const std::string &P : C.families[R.family].parameters) {
			R.labels.push_back(text_of(Rj["parameters"][P], "parameter value"));
		}
		R.run = outcome_of(Rj);
		R.known = number_of(Rj["known"]);
		R.lost = number_of(Rj["lost"]);
		R.control = number_of(Rj["control"]);
		R.march_c_escape = number_of(Rj["march_c_escape"]);
		R.scenario = text_of(Rj["scenario"], "scenario");
		C.faults.push_back(std::move(R));
	}
	return C;
}

} // namespace vb::coverage
