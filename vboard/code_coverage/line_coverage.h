// The firmware's code coverage as source lines: per file, the count of each line that holds
// code, the taken count of each side of each conditional branch, and the functions. This is
// what an LCOV tracefile holds, and what every engine's record becomes: the host build's
// profile through the compiler's tools, the board image's executed instructions through its
// line table.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hal_types.h"

namespace vb {

struct FileCoverage {
	// Each line that holds code, with how often it ran (for the board image: in how many runs).
	std::map<u32, u64> lines;
	// Each side of each conditional branch, by line, branch on that line and side: how often
	// it was taken, or nothing when the branch itself never ran.
	std::map<std::tuple<u32, u32, u32>, std::optional<u64>> branches;
	// Each function by its (mangled) name: the line it starts at and how often it was entered.
	std::map<std::string, std::pair<u32, u64>> functions;
};

struct LineCoverage {
	std::map<std::string, FileCoverage> files; // by absolute path
};

// Adds the counts of From to Into: the coverage of both runs, or of both sets of runs.
void add(LineCoverage &Into, const LineCoverage &From);

// The lines that ran at least once, as (file, line).
std::set<std::pair<std::string, u32>> reached_lines(const LineCoverage &C);
// The lines that hold code, reached or not.
std::set<std::pair<std::string, u32>> known_lines(const LineCoverage &C);

struct CoverageTotals {
	size_t lines = 0, lines_hit = 0;
	size_t branches = 0, branches_hit = 0; // sides of conditional branches
	size_t functions = 0, functions_hit = 0;
};
CoverageTotals &operator+=(CoverageTotals &Into, const CoverageTotals &T);
CoverageTotals totals(const FileCoverage &F);
CoverageTotals totals(const LineCoverage &C);

// A function's name as people read it: demangled, without the file name that the compiler's
// profile puts before a function of internal linkage ("src/dram.cpp:_ZN...").
std::string display_name(const std::string &Name);

// The lines of a source file, to show them beside their counts; none when it cannot be read.
std::vector<std::string> source_lines(const std::string &Path);

// The project root that the firmware's sources lie under (this build's source directory), with
// a trailing slash, and whether a path names one of the firmware's sources (src/ or libsrc/).
const std::string &source_root();
bool firmware_source(const std::string &Path);

} // namespace vb
