// qmb512-coverage --code-coverage: the run of every fault records the firmware's code it
// reaches, in a file of its own that outlives its worker however the worker ends; the campaign
// adds the records up. The sum is written beside the other outputs (an LCOV tracefile,
// Cobertura XML, an HTML report), shown in a section of coverage.html, and summed again by
// merge from the tracefile beside each shard's coverage.json.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "code_coverage/record_folder.h"
#include "coverage/coverage_data.h"

namespace vb::coverage {

inline constexpr const char *kCodeCoverageUsage =
	"  --code-coverage     the firmware's code coverage over the faults, in DIR/code-coverage.info,\n"
	"                      .xml and code-coverage/ (the board image's, or the host-coverage build's)\n";

class CampaignCode {
public:
	// Throws UsageError when the runs of Fw cannot record (a host build not instrumented).
	explicit CampaignCode(const Firmware &Fw);

	// Where job I records the code it reaches.
	std::string record(size_t I) const { return folder_.file(I); }
	// Adds job I's record once its worker has ended, however it ended.
	void add(size_t I);
	// Jobs whose worker left no record (it died before it began).
	size_t missing() const { return missing_; }
	// Every record added, as source lines. Throws std::runtime_error when a tool fails.
	std::shared_ptr<const LineCoverage> lines() const;

private:
	std::shared_ptr<CodeRecording> recording_;
	RecordFolder folder_;
	size_t missing_ = 0;
};

// The code coverage of shards (read back from Paths into Parts): the sum of the tracefiles
// their coverage.json files name, or null when none has one. Throws UsageError when some
// shards have code coverage and others not, or a tracefile cannot be read.
std::shared_ptr<const LineCoverage> merge_code(const std::vector<std::string> &Paths, const std::vector<Coverage> &Parts);

// Before the first fault runs: the code coverage reports in Dir can be written and are none of
// Inputs. Throws OutputError as check_output_folder does.
void check_code_outputs(const std::string &Dir, const std::vector<std::pair<std::string, std::string>> &Inputs);

// The code coverage reports in Dir, when C has code coverage; false when one cannot be written.
bool write_code_outputs(const std::string &Dir, const Coverage &C, std::FILE *Err);

// qmb512-coverage code-coverage [--out DIR] RUN.info...: the tracefiles of runs (qmb512-vboard
// --code-coverage of a scenario set) summed into the reports of write_code_reports. Argv from
// "code-coverage" on; exit status 0, or 64 for bad usage, a tracefile that cannot be read or an
// output that cannot be written.
int code_coverage_main(int Argc, const char *const *Argv, std::FILE *Err);

// coverage.html's section on it: per firmware file the lines, branches and functions reached,
// and every line no fault reached with its function and its source text.
void write_code_section(std::FILE *Out, const Coverage &C);

} // namespace vb::coverage
