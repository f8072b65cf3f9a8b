#include "code_coverage/line_coverage.h"

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace vb {

void add(LineCoverage &Into, const LineCoverage &From)
{
	for (const auto &[Path, F] : From.files) {
		FileCoverage &T = Into.files[Path];
		for (const auto &[Line, Count] : F.lines) {
			T.lines[Line] += Count;
		}
		for (const auto &[Key, Taken] : F.branches) {
			std::optional<u64> &Slot = T.branches[Key];
			if (Taken) {
				Slot = Slot.value_or(0) + *Taken;
			}
		}
		for (const auto &[Name, Fn] : F.functions) {
			auto [It, New] = T.functions.emplace(Name, Fn);
			if (!New) {
				It->second.second += Fn.second;
			}
		}
	}
}

std::set<std::pair<std::string, u32>> reached_lines(const LineCoverage &C)
{
	std::set<std::pair<std::string, u32>> Lines;
	for (const auto &[Path, F] : C.files) {
		for (const auto &[Line, Count] : F.lines) {
			if (Count != 0) {
				Lines.emplace(Path, Line);
			}
		}
	}
	return Lines;
}

std::set<std::pair<std::string, u32>> known_lines(const LineCoverage &C)
{
	std::set<std::pair<std::string, u32>> Lines;
	for (const auto &[Path, F] : C.files) {
		for (const auto &[Line, Count] : F.lines) {
			Lines.emplace(Path, Line);
		}
	}
	return Lines;
}

CoverageTotals totals(const FileCoverage &F)
{
	CoverageTotals T;
	for (const auto &[Line, Count] : F.lines) {
		++T.lines;
		T.lines_hit += Count != 0 ? 1 : 0;
	}
	for (const auto &[Key, Taken] : F.branches) {
		++T.branches;
		T.branches_hit += Taken.value_or(0) != 0 ? 1 : 0;
	}
	for (const auto &[Name, Fn] : F.functions) {
		++T.functions;
		T.functions_hit += Fn.second != 0 ? 1 : 0;
	}
	return T;
}

CoverageTotals &operator+=(CoverageTotals &Into, const CoverageTotals &T)
{
	Into.lines += T.lines;
	Into.lines_hit += T.lines_hit;
	Into.branches += T.branches;
	Into.branches_hit += T.branches_hit;
	Into.functions += T.functions;
	Into.functions_hit += T.functions_hit;
	return Into;
}

CoverageTotals totals(const LineCoverage &C)
{
	CoverageTotals All;
	for (const auto &[Path, F] : C.files) {
		All += totals(F);
	}
	return All;
}

std::string display_name(const std::string &Name)
{
	const size_t Z = Name.find("_Z");
	const size_t Colon = Z == std::string::npos ? Z : Name.rfind(':', Z);
	const std::string Mangled = Colon == std::string::npos ? Name : Name.substr(Colon + 1);
	int Status = 0;
	const std::unique_ptr<char, void (*)(void *)> Plain(abi::__cxa_demangle(Mangled.c_str(), nullptr, nullptr, &Status), std::free);
	return Status == 0 && Plain ? std::string(Plain.get()) : Mangled;
}

std::vector<std::string> source_lines(const std::string &Path)
{
	std::vector<std::string> Lines;
	std::ifstream In(Path);
	for (std::string L; std::getline(In, L);) {
		Lines.push_back(std::move(L));
	}
	return Lines;
}

const std::string &source_root()
{
	static const std::string Root = std::string(QMB_SOURCE_ROOT) + "/";
	return Root;
}

bool firmware_source(const std::string &Path)
{
	const std::string &Root = source_root();
	return Path.compare(0, Root.size(), Root) == 0 &&
	       (Path.compare(Root.size(), 4, "src/") == 0 || Path.compare(Root.size(), 7, "libsrc/") == 0);
}

} // namespace vb
