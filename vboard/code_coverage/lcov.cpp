#include "code_coverage/lcov.h"

#include <charconv>
#include <vector>

namespace vb {

void write_lcov(std::FILE *Out, const LineCoverage &C, const std::string &TestName)
{
	if (!TestName.empty()) {
		std::fprintf(Out, "TN:%s\n", TestName.c_str());
	}
	for (const auto &[Path, F] : C.files) {
		std::fprintf(Out, "SF:%s\n", Path.c_str());
		std::multimap<u32, const std::string *> ByLine;
		for (const auto &[Name, Fn] : F.functions) {
			ByLine.emplace(Fn.first, &Name);
		}
		for (const auto &[Line, Name] : ByLine) {
			std::fprintf(Out, "FN:%u,%s\n", Line, Name->c_str());
		}
		for (const auto &[Line, Name] : ByLine) {
			std::fprintf(Out, "FNDA:%llu,%s\n", static_cast<unsigned long long>(F.functions.at(*Name).second), Name->c_str());
		}
		const CoverageTotals T = totals(F);
		std::fprintf(Out, "FNF:%zu\nFNH:%zu\n", T.functions, T.functions_hit);
		for (const auto &[Key, Taken] : F.branches) {
			const auto &[Line, Block, Side] = Key;
			if (Taken) {
				std::fprintf(Out, "BRDA:%u,%u,%u,%llu\n", Line, Block, Side, static_cast<unsigned long long>(*Taken));
			} else {
				std::fprintf(Out, "BRDA:%u,%u,%u,-\n", Line, Block, Side);
			}
		}
		std::fprintf(Out, "BRF:%zu\nBRH:%zu\n", T.branches, T.branches_hit);
		for (const auto &[Line, Count] : F.lines) {
			std::fprintf(Out, "DA:%u,%llu\n", Line, static_cast<unsigned long long>(Count));
		}
		std::fprintf(Out, "LF:%zu\nLH:%zu\nend_of_record\n", T.lines, T.lines_hit);
	}
}

namespace {

// The comma-separated fields of a record's value; the last takes the rest of the line.
std::vector<std::string_view> fields(std::string_view Value, size_t Count)
{
	std::vector<std::string_view> Out;
	while (Out.size() + 1 < Count) {
		const size_t Comma = Value.find(',');
		if (Comma == std::string_view::npos) {
			break;
		}
		Out.push_back(Value.substr(0, Comma));
		Value.remove_prefix(Comma + 1);
	}
	Out.push_back(Value);
	return Out;
}

template <class T> bool number(std::string_view Text, T &Value)
{
	const char *Last = Text.data() + Text.size();
	const auto [End, Error] = std::from_chars(Text.data(), Last, Value);
	return !Text.empty() && Error == std::errc() && End == Last;
}

} // namespace

LineCoverage read_lcov(std::string_view Text)
{
	LineCoverage C;
	LineCoverage Record; // the file being read, added to C at its end_of_record
	FileCoverage *F = nullptr;
	std::string Path;
	size_t Number = 0;
	while (!Text.empty()) {
		++Number;
		const size_t Nl = Text.find('\n');
		std::string_view Line = Text.substr(0, Nl);
		Text.remove_prefix(Nl == std::string_view::npos ? Text.size() : Nl + 1);
		if (!Line.empty() && Line.back() == '\r') {
			Line.remove_suffix(1);
		}
		const auto Bad = [&](const std::string &Why) { return LcovError{Number, Why}; };
		if (Line == "end_of_record") {
			if (F == nullptr) {
				throw Bad("end_of_record without SF");
			}
			add(C, Record);
			Record.files.clear();
			F = nullptr;
			continue;
		}
		const size_t Colon = Line.find(':');
		const std::string_view Key = Line.substr(0, Colon);
		const std::string_view Value = Colon == std::string_view::npos ? std::string_view() : Line.substr(Colon + 1);
		if (Key == "SF") {
			if (F != nullptr) {
				throw Bad("SF inside the record of " + Path);
			}
			if (Value.empty()) {
				throw Bad("SF without a file");
			}
			Path = std::string(Value);
			F = &Record.files[Path];
			continue;
		}
		const bool Data = Key == "DA" || Key == "BRDA" || Key == "FN" || Key == "FNDA";
		if (!Data) {
			continue; // TN, the totals (recomputed), and records this reader does not use
		}
		if (F == nullptr) {
			throw Bad(std::string(Key) + " outside a file's record");
		}
		if (Key == "DA") {
			const auto V = fields(Value, 3);
			u32 At = 0;
			u64 Count = 0;
			if (V.size() < 2 || !number(V[0], At) || !number(V[1], Count)) {
				throw Bad("bad DA record");
			}
			F->lines[At] += Count;
		} else if (Key == "BRDA") {
			const auto V = fields(Value, 4);
			u32 At = 0, Block = 0, Side = 0;
			u64 Taken = 0;
			if (V.size() != 4 || !number(V[0], At) || !number(V[1], Block) || !number(V[2], Side) || (V[3] != "-" && !number(V[3], Taken))) {
				throw Bad("bad BRDA record");
			}
			std::optional<u64> &Slot = F->branches[{At, Block, Side}];
			if (V[3] != "-") {
				Slot = Slot.value_or(0) + Taken;
			}
		} else if (Key == "FN") {
			const auto V = fields(Value, 2);
			u32 At = 0;
			if (V.size() != 2 || !number(V[0], At) || V[1].empty()) {
				throw Bad("bad FN record");
			}
			F->functions.emplace(std::string(V[1]), std::pair<u32, u64>{At, 0});
		} else {
			const auto V = fields(Value, 2);
			u64 Count = 0;
			if (V.size() != 2 || !number(V[0], Count)) {
				throw Bad("bad FNDA record");
			}
			const auto It = F->functions.find(std::string(V[1]));
			if (It == F->functions.end()) {
				throw Bad("FNDA of a function without FN: " + std::string(V[1]));
			}
			It->second.second += Count;
		}
	}
	if (F != nullptr) {
		throw LcovError{Number, "the record of " + Path + " has no end_of_record"};
	}
	return C;
}

} // namespace vb
