#include "coverage/outputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/output_file.h"
#include "coverage/code_coverage.h"
#include "core/text.h"
#include "coverage/record_json.h"
#include "report/reports.h"

namespace vb::coverage {

std::vector<Tally> tally(const Coverage &C)
{
	std::vector<Tally> T(C.families.size() + 1);
	for (const FaultRecord &R : C.faults) {
		for (Tally *X : {&T.at(R.family), &T.back()}) {
			++(R.control >= 0 ? X->controls : X->faults);
			X->host_seconds += R.run.host_seconds;
			X->check_failed += R.run.check.empty() ? 0 : 1;
			if (data_lost(R)) {
				++(R.lost >= 0 ? X->lost_known : X->lost_unknown);
				continue;
			}
			switch (R.run.outcome) {
			case Outcome::Detected: ++X->detected; break;
			case Outcome::Escaped: ++(R.known >= 0 ? X->known : X->unknown); break;
			case Outcome::Stopped: ++X->stopped; break;
			case Outcome::Error: ++X->error; break;
			case Outcome::ControlPassed: break;
			case Outcome::FalseAlarm: ++X->false_alarms; break;
			case Outcome::TimedOut: ++X->timed_out; break;
			}
		}
	}
	return T;
}

std::string figures_text(const Tally &X)
{
	std::string Text = format("%zu faults: %zu detected, %zu detected with data lost (%zu known, %zu not known), %zu stopped, "
				  "%zu escaped (%zu known, %zu not known), %zu errors",
				  X.faults, X.detected, X.lost_known + X.lost_unknown, X.lost_known, X.lost_unknown, X.stopped,
				  X.known + X.unknown, X.known, X.unknown, X.error);
	if (X.timed_out != 0) {
		Text += format(", %zu timed out", X.timed_out);
	}
	if (X.controls != 0) {
		Text += format("; %zu healthy controls (%zu false alarms)", X.controls, X.false_alarms);
	}
	return Text;
}

namespace {

struct Output {
	const char *name;
	void (*write)(std::FILE *, const Coverage &);
};

constexpr Output kOutputs[] = {
	{"coverage.json", write_coverage_json},
	{"coverage.html", write_html},
	{"coverage-junit.xml", write_junit_families},
	{"coverage.md", write_markdown},
};

OutputFile file_of(const std::string &Dir, const Output &O) { return OutputFile{"--out", (std::filesystem::path(Dir) / O.name).string()}; }

} // namespace

void check_output_folder(const std::string &Dir, const std::vector<std::pair<std::string, std::string>> &Inputs)
{
	std::vector<OutputFile> Files;
	for (const Output &O : kOutputs) {
		Files.push_back(file_of(Dir, O));
	}
	check_outputs(Files, Inputs);
	// A folder still to be made: the nearest one that exists must let it be made there.
	std::filesystem::path Folder = std::filesystem::absolute(Dir);
	std::error_code Ec;
	while (!std::filesystem::exists(Folder, Ec) && Folder.has_parent_path() && Folder.parent_path() != Folder) {
		Folder = Folder.parent_path();
	}
	if (!std::filesystem::is_directory(Folder, Ec)) {
		throw OutputError{"cannot make the output folder " + quoted_path(Dir) + ": " + quoted_path(Folder.string()) + " is not a folder"};
	}
	if (Folder != std::filesystem::absolute(Dir)) {
		if (::access(Folder.c_str(), W_OK | X_OK) != 0) {
			throw OutputError{"cannot make the output folder " + quoted_path(Dir) + ": " + quoted_path(Folder.string()) + ": " +
					  std::strerror(errno)};
		}
		return;
	}
	for (const OutputFile &F : Files) {
		if (const std::string Why = unwritable(F.path); !Why.empty()) {
			throw OutputError{"cannot write " + std::string(F.option) + " file " + quoted_path(F.path) + ": " + Why};
		}
	}
}

bool write_outputs(const std::string &Dir, const Coverage &C, std::FILE *Err)
{
	std::error_code Ec;
	std::filesystem::create_directories(Dir, Ec);
	if (Ec) {
		std::fprintf(Err, "qmb512-coverage: cannot make the output folder %s: %s\n", quoted_path(Dir).c_str(), Ec.message().c_str());
		return false;
	}
	bool Ok = true;
	for (const Output &O : kOutputs) {
		Ok = write_output(file_of(Dir, O), Err, "qmb512-coverage", [&](std::FILE *F) { O.write(F, C); }) && Ok;
	}
	return write_code_outputs(Dir, C, Err) && Ok;
}

} // namespace vb::coverage
