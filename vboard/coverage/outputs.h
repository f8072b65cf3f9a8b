// What a campaign writes: coverage.json (every record), coverage.html (a page for people, no
// network needed), coverage-junit.xml (one test case per family) and coverage.md (the summary
// and the escapes, for the documentation).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "coverage/coverage_data.h"

namespace vb::coverage {

// A family's figures. Its healthy controls are no faults: they are counted apart, and left
// out of the faults and of the detection figures.
struct Tally {
	size_t faults = 0, detected = 0, known = 0, unknown = 0, stopped = 0, error = 0, timed_out = 0;
	size_t lost_known = 0, lost_unknown = 0; // detected with the flash's data lost, not among `detected`
	size_t controls = 0, false_alarms = 0;   // runs of healthy settings, and those that failed
	size_t check_failed = 0; // runs after which the board did not hold what the scenario expects
	double host_seconds = 0;
};

// Per family, in campaign order, and the campaign's own total last.
std::vector<Tally> tally(const Coverage &C);

// What fails a campaign or a family, beside a run that broke: an escape or a loss of data it
// does not accept, a false alarm.
inline bool fails(const Tally &X) { return X.unknown != 0 || X.lost_unknown != 0 || X.false_alarms != 0; }
// A run broke or timed out: its record says nothing about the self-test.
inline bool broken(const Tally &X) { return X.error + X.timed_out != 0; }

// The figures in one sentence, the same in every output: "17 faults: 9 detected, 1 detected
// with data lost (1 known, 0 not known), 0 stopped, 5 escaped (5 known, 0 not known), 0
// errors, 1 timed out; 2 healthy controls (0 false alarms)" (the last two parts when not 0).
std::string figures_text(const Tally &X);

// The text of a Markdown table cell: no bars or line breaks of its own.
std::string markdown_cell(std::string S);

void write_html(std::FILE *Out, const Coverage &C);
void write_junit_families(std::FILE *Out, const Coverage &C);
void write_markdown(std::FILE *Out, const Coverage &C);

// Refuses (vb::OutputError), before any run, outputs in Dir that cannot be written (Dir made
// if missing, each file staged beside its name) or that are one of Inputs (what each is, its
// path), compared by identity as qmb512-vboard compares its files: a campaign's results are
// never lost to an output that was never writable, and merge never overwrites a shard it reads.
void check_output_folder(const std::string &Dir, const std::vector<std::pair<std::string, std::string>> &Inputs);

// Writes the four files into Dir (made if missing), each through a temporary file renamed
// into place when complete; false, with a line on Err, when one cannot be written.
bool write_outputs(const std::string &Dir, const Coverage &C, std::FILE *Err);

} // namespace vb::coverage
