#include "coverage/outputs.h"

#include <filesystem>

#include "cli/output_file.h"
#include "coverage/code_coverage.h"
#include "coverage/record_json.h"

namespace vb::coverage {

std::vector<Tally> tally(const Coverage &C)
{
	std::vector<Tally> T(C.families.size() + 1);
	for (const FaultRecord &R : C.faults) {
		for (Tally *X : {&T.at(R.family), &T.back()}) {
			++X->faults;
			X->host_seconds += R.run.host_seconds;
			X->check_failed += R.run.check.empty() ? 0 : 1;
			switch (R.run.outcome) {
			case Outcome::Detected: ++(!data_lost(R) ? X->detected : R.lost >= 0 ? X->lost_known : X->lost_unknown); break;
			case Outcome::Escaped: ++(R.known >= 0 ? X->known : X->unknown); break;
			case Outcome::Stopped: ++X->stopped; break;
			case Outcome::Error: ++X->error; break;
			}
		}
	}
	return T;
}

namespace {

bool write_one(const std::filesystem::path &Path, const Coverage &C, void (*Write)(std::FILE *, const Coverage &), std::FILE *Err)
{
	return write_output(OutputFile{"--out", Path.string()}, Err, "qmb512-coverage", [&](std::FILE *F) { Write(F, C); });
}

} // namespace

bool write_outputs(const std::string &Dir, const Coverage &C, std::FILE *Err)
{
	std::error_code Ec;
	std::filesystem::create_directories(Dir, Ec);
	if (Ec) {
		std::fprintf(Err, "qmb512-coverage: cannot make the output folder '%s': %s\n", Dir.c_str(), Ec.message().c_str());
		return false;
	}
	const std::filesystem::path D(Dir);
	bool Ok = write_one(D / "coverage.json", C, write_coverage_json, Err);
	Ok = write_one(D / "coverage.html", C, write_html, Err) && Ok;
	Ok = write_one(D / "coverage-junit.xml", C, write_junit_families, Err) && Ok;
	Ok = write_one(D / "coverage.md", C, write_markdown, Err) && Ok;
	Ok = write_code_outputs(Dir, C, Err) && Ok;
	return Ok;
}

} // namespace vb::coverage
