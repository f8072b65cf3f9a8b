// A campaign's results as the outputs show them: its families, with what they swept and the
// escapes they accept, and one record per fault. coverage.json holds exactly this, so that
// shards can be merged and every output written again without the campaign file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "code_coverage/line_coverage.h"
#include "coverage/outcome.h"

namespace vb::coverage {

struct KnownInfo {
	std::string match; // the parameter values it covers, as people read them ("" for all)
	std::string reason;
};

struct FamilyInfo {
	std::string name;
	std::string title;
	u32 request = 0;
	u32 healthy = 0;
	double max_time = 0;
	std::vector<std::string> parameters;
	std::vector<std::vector<std::string>> labels; // each parameter's values
	std::string rows, columns;                    // the matrix's parameters, or empty
	std::vector<KnownInfo> known;
	std::vector<KnownInfo> lost;     // the losses of data it accepts
	std::vector<KnownInfo> controls; // the healthy settings of the grid, with why each is healthy
	size_t faults = 0;               // runs in the whole campaign, controls included
	std::string fault_class;                // the fault class it is tagged with, or empty
	std::vector<KnownInfo> march_c_escapes; // its faults that March C- over the tested range lets through
};

struct FaultRecord {
	size_t index = 0;
	size_t family = 0;
	size_t number = 0;
	std::vector<std::string> labels; // the value of each parameter
	std::string scenario;
	RunResult run;
	int known = -1;   // an escape accepted by the family's known escape of this index
	int lost = -1;    // a loss of data accepted by the family's known loss of this index
	int control = -1; // a healthy setting, by the family's control of this index: no fault
	int march_c_escape = -1; // of a family with a class: the March C- escape that covers it, or -1
};

struct Coverage {
	std::string title;
	std::string campaign; // the file as named on the command line
	std::string digest;   // of the families and every fault's scenario: shards of one campaign share it
	std::string engine;   // "host" (the firmware built for the host) or "image" (a board image)
	std::string image;        // the board image as named on the command line, or empty
	std::string image_digest; // of the image's loaded bytes and entry: shards of one image share it
	unsigned shard = 1, shards = 1;
	size_t total = 0; // faults in the whole campaign
	std::vector<FamilyInfo> families;
	std::vector<FaultRecord> faults; // this shard's (or every one, merged), by index
	// The firmware's code coverage over these faults (--code-coverage), or null; coverage.json
	// names the tracefile beside it that holds it.
	std::shared_ptr<const LineCoverage> code;
	std::string code_file; // read back from coverage.json: that tracefile's name, or empty
};

// "the host engine", or "the image engine (FILE, image digest D)".
inline std::string engine_text(const Coverage &C)
{
	return C.engine == "image" ? "the image engine (" + C.image + ", image digest " + C.image_digest + ")"
				   : "the " + C.engine + " engine";
}

// A fault's parameters as people read them: "word = tested: 0x234568, bit = 3".
inline std::string parameters_text(const Coverage &C, const FaultRecord &R)
{
	const FamilyInfo &F = C.families.at(R.family);
	std::string Text;
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		Text += (i ? ", " : "") + F.parameters[i] + " = " + R.labels.at(i);
	}
	return Text;
}

// An escape that the campaign does not accept.
inline bool unknown_escape(const FaultRecord &R) { return R.run.outcome == Outcome::Escaped && R.known < 0; }

// The board did not hold what the scenario expects after the run (the flash's data lost),
// whether the batch then gave its result word with a failure or the run stopped before it:
// counted apart, as detected with the data lost. (An escape after which the check failed stays
// an escape, and is never a known one.)
inline bool data_lost(const FaultRecord &R)
{
	return (R.run.outcome == Outcome::Detected || R.run.outcome == Outcome::Stopped) && !R.run.check.empty();
}

// A loss of data that the campaign does not accept.
inline bool unknown_loss(const FaultRecord &R) { return data_lost(R) && R.lost < 0; }

// What fails a campaign beside a run that broke: an escape or a loss it does not accept, a
// false alarm.
inline bool fails_campaign(const FaultRecord &R)
{
	return unknown_escape(R) || unknown_loss(R) || R.run.outcome == Outcome::FalseAlarm;
}

} // namespace vb::coverage
