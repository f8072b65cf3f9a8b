// The fault classes of the memory-test literature that a family may be tagged with (`class`),
// what the classic march tests are known to detect of each, and the table the outputs show:
// per class, what this self-test made of the campaign's faults beside what a March C- run over
// the tested range gives for the same faults (each family lists the faults March C- lets
// through, `march_c_escapes`, which a model of March C- in the tests holds exact).
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coverage/coverage_data.h"

namespace vb::coverage {

struct FaultClass {
	const char *tag;        // as a family's `class` names it
	const char *name;       // for people
	const char *literature; // what the classic march tests detect of the class, with [n] references
};

// The classes, in the order the table shows them.
std::span<const FaultClass> fault_classes();
const FaultClass *find_fault_class(std::string_view Tag);
// "a", "b", ... for a refusal.
std::string fault_class_list();

// The references the literature column cites, [1] first.
std::span<const char *const> class_references();

// One row of the table: the faults of the families tagged with the class.
struct ClassRow {
	const FaultClass *cls = nullptr;
	size_t faults = 0, detected = 0, escaped = 0, stopped = 0, errors = 0;
	std::vector<std::pair<std::string, size_t>> stages; // the stages that caught them, most first
	size_t march_c = 0;                                 // faults March C- over the tested range detects
	size_t march_c_only = 0;                            // escaped here, detected by March C-
	size_t here_only = 0;                               // detected (or stopped) here, missed by March C-
	// Why this test lets through what March C- detects: each known escape that covers such
	// faults, with its family and how many it covers.
	struct Reason {
		std::string family;
		std::string reason;
		size_t faults;
	};
	std::vector<Reason> reasons;
};

// The rows of the classes that the campaign's families use.
std::vector<ClassRow> class_rows(const Coverage &C);

// Whether March C- over the tested range detects the fault (for a family with a class).
inline bool march_c_detects(const FaultRecord &R) { return R.march_c_escape < 0; }

// The table in each output.
void write_class_table_html(std::FILE *Out, const Coverage &C);
void write_class_table_markdown(std::FILE *Out, const Coverage &C);
// "classes": [...] of coverage.json, without the key.
std::string class_table_json(const Coverage &C);

} // namespace vb::coverage
