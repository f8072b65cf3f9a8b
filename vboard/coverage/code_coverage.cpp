/*
 * Sums what fault runs reach in the firmware's code and reports the sum. Coverage comes in two
 * ways: CampaignCode feeds each finished job's record into the firmware's own recording, while
 * merge_code and code_coverage_main read LCOV tracefiles back and add them together. Either way
 * the result is one LineCoverage, which write_code_reports turns into files and write_code_section
 * into part of an HTML page. Bad arguments and unreadable tracefiles travel as UsageError, which
 * code_coverage_main catches itself and merge_code leaves to its caller.
 */
#include "coverage/code_coverage.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/output_file.h"
#include "cli/usage.h"
#include "code_coverage/lcov.h"
#include "code_coverage/reports.h"
#include "core/text.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb::coverage {

CampaignCode::CampaignCode(const Firmware &Fw) : recording_(Fw.code)
{
	// add() and lines() dereference recording_ without a check, so a null one has to be refused
	// here.
	if (!recording_) {
		throw UsageError{"--code-coverage: the firmware built into this qmb512-coverage is not instrumented (build the "
				 "host-coverage preset), and no --image is given"};
	}
}

void CampaignCode::add(size_t I)
{
	// Call this once per job: the record is deleted below after it is read, so the folder does not
	// grow with the number of faults. A record that cannot be added only raises missing_.
	missing_ += recording_->add_run(record(I)) ? 0 : 1;
	std::error_code Ec;
	// The error_code overload keeps a failed removal from throwing and ending the campaign.
	std::filesystem::remove(record(I), Ec);
}

// Builds a new object on each call, so coverage handed out earlier does not change when more
// records are added.
std::shared_ptr<const LineCoverage> CampaignCode::lines() const { return std::make_shared<const LineCoverage>(recording_->lines()); }

namespace {

LineCoverage read_tracefile(const std::string &File)
{
	std::ifstream In(File, std::ios::binary);
	std::ostringstream Text;
	Text << In.rdbuf();
	// A failed open leaves In in the fail state. An empty file sets the fail bit of Text instead,
	// so it passes here and reaches read_lcov as an empty string.
	if (!In) {
		throw UsageError{"cannot read " + vb::quoted_path(File)};
	}
	try {
		return read_lcov(Text.str());
	} catch (const LcovError &E) {
		// Rewrapped as FILE:LINE: message, so that callers have one error type to catch for a
		// tracefile.
		throw UsageError{vb::printable(File) + ":" + std::to_string(E.line) + ": " + E.what};
	}
}

} // namespace

int code_coverage_main(int Argc, const char *const *Argv, std::FILE *Err)
{
	try {
		std::string Out;
		std::vector<std::string> Inputs;
		for (int i = 1; i < Argc; ++i) {
			const std::string Arg = Argv[i];
			// A trailing --out with no value after it fails this test and ends up below as an
			// unknown option.
			if (Arg == "--out" && i + 1 < Argc) {
				set_once(Out, Argv[++i], "--out");
			} else if (Arg.rfind("--out=", 0) == 0) {
				set_once(Out, Arg.substr(6), "--out");
			} else if (!Arg.empty() && Arg[0] == '-') {
				throw UsageError{"unknown option " + vb::quoted(Arg)};
			} else {
				Inputs.push_back(Arg);
			}
		}
		if (Inputs.empty()) {
			throw UsageError{"code-coverage needs the tracefile of one run or more"};
		}
		// Every input is read and summed before the output folder is made, so a bad tracefile
		// leaves no new folder behind.
		LineCoverage Sum;
		for (const std::string &File : Inputs) {
			add(Sum, read_tracefile(File));
		}
		const std::string Dir = Out.empty() ? "coverage" : Out;
		std::error_code Ec;
		std::filesystem::create_directories(Dir, Ec);
		// Ec is tested rather than the return value, because create_directories also returns false
		// when the folder already exists.
		if (Ec) {
			throw UsageError{"cannot make the output folder " + vb::quoted_path(Dir) + ": " + Ec.message()};
		}
		return write_code_reports(Dir, Sum, "code coverage of the firmware", Err, "qmb512-coverage") ? 0 : kExitUsage;
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-coverage: %s (see --help)\n", E.what.c_str());
	}
	return kExitUsage;
}

// Paths[i] must be the coverage.json that Parts[i] was read from: it locates the tracefile and
// names the shard in errors.
std::shared_ptr<const LineCoverage> merge_code(const std::vector<std::string> &Paths, const std::vector<Coverage> &Parts)
{
	auto Sum = std::make_shared<LineCoverage>();
	size_t With = 0;
	for (size_t i = 0; i < Parts.size(); ++i) {
		if (Parts[i].code_file.empty()) {
			continue;
		}
		// Only the name this tool writes, beside the shard's coverage.json.
		if (Parts[i].code_file != kCodeTracefile) {
			throw UsageError{Paths[i] + ": code_coverage names " + vb::quoted(Parts[i].code_file) + ", not " + kCodeTracefile};
		}
		// The tracefile is looked up in the shard's own folder, not the current one: for
		// s1/coverage.json that is s1/ followed by kCodeTracefile.
		add(*Sum, read_tracefile((std::filesystem::path(Paths[i]).parent_path() / kCodeTracefile).string()));
		++With;
	}
	// A partial sum would show lines as unreached merely because a shard did not record them. With
	// 3 of 4 shards recorded this throws; with 0 of 4 the result is null.
	if (With != 0 && With != Parts.size()) {
		throw UsageError{"only " + std::to_string(With) + " of the " + std::to_string(Parts.size()) +
				 " shards have code coverage (--code-coverage): run every shard with it, or none"};
	}
	return With == 0 ? nullptr : Sum;
}

void check_code_outputs(const std::string &Dir, const std::vector<std::pair<std::string, std::string>> &Inputs)
{
	const std::filesystem::path D(Dir);
	check_outputs({OutputFile{"--code-coverage", (D / kCodeTracefile).string()}, OutputFile{"--code-coverage", (D / "code-coverage.xml").string()}},
		      Inputs);
}

bool write_code_outputs(const std::string &Dir, const Coverage &C, std::FILE *Err)
{
	if (!C.code) {
		// Having no code coverage counts as success, so false is left to mean a failed write.
		return true;
	}
	return write_code_reports(Dir, *C.code, C.title + ": code coverage of the firmware", Err, "qmb512-coverage");
}

namespace {

std::string rate(size_t Hit, size_t All)
{
	// The dash avoids a division by zero for a file without, say, branches. 3 of 8 gives "3 of 8
	// (37.5%)".
	return All == 0 ? "-" : format("%zu of %zu (%.1f%%)", Hit, All, 100.0 * static_cast<double>(Hit) / static_cast<double>(All));
}

// The function a line belongs to: the last one that starts at or before it.
std::string function_at(const FileCoverage &F, u32 Line)
{
	u32 Best = 0;
	const std::string *Name = nullptr;
	for (const auto &[Mangled, Fn] : F.functions) {
		if (Fn.first <= Line && Fn.first >= Best) {
			Best = Fn.first;
			Name = &Mangled;
		}
	}
	return Name != nullptr ? display_name(*Name) : "-";
}

std::string trimmed(const std::string &Text)
{
	const size_t First = Text.find_first_not_of(" \t");
	// Keeps at most 160 characters from the first one that is not blank; a line of blanks gives an
	// empty text.
	return First == std::string::npos ? "" : Text.substr(First, 160);
}

// The class names here must match those of the tables and details elements that write_code_section
// prints.
constexpr const char *kCodeStyle = "<style>table.code td:not(:first-child){text-align:right}table.unreached td:last-child{font-family:monospace;"
				   "white-space:pre}details.unreached{margin:.3em 0}</style>\n";

} // namespace

void write_code_section(std::FILE *Out, const Coverage &C)
{
	if (!C.code) {
		return;
	}
	const CoverageTotals All = totals(*C.code);
	std::fprintf(Out,
		     "<h2 id=\"code\">Code coverage of the firmware</h2>\n%s<p>Over the %zu faults' runs on %s: lines %s, branch sides %s, "
		     "functions %s. Reports: <a href=\"code-coverage/index.html\">HTML</a>, <a href=\"%s\">LCOV</a>, "
		     "<a href=\"code-coverage.xml\">Cobertura XML</a>.</p>\n",
		     kCodeStyle, C.faults.size(), xml_escape(engine_text(C)).c_str(), rate(All.lines_hit, All.lines).c_str(),
		     rate(All.branches_hit, All.branches).c_str(), rate(All.functions_hit, All.functions).c_str(), kCodeTracefile);
	std::fputs("<table class=\"code\"><tr><th>file</th><th>lines reached</th><th>branch sides reached</th><th>functions reached</th>"
		   "<th>lines no fault reached</th></tr>\n",
		   Out);
	const std::string &Root = source_root();
	// Strips the source root from paths under it and leaves other paths whole. The table's links
	// and the ids of the details below both use this name, so they must change together.
	const auto Name = [&](const std::string &Path) { return Path.compare(0, Root.size(), Root) == 0 ? Path.substr(Root.size()) : Path; };
	for (const auto &[Path, F] : C.code->files) {
		const CoverageTotals T = totals(F);
		std::fprintf(Out, "<tr><td><a href=\"#code-%s\">%s</a></td><td>%s</td><td>%s</td><td>%s</td><td>%zu</td></tr>\n",
			     xml_escape(Name(Path)).c_str(), xml_escape(Name(Path)).c_str(), rate(T.lines_hit, T.lines).c_str(),
			     rate(T.branches_hit, T.branches).c_str(), rate(T.functions_hit, T.functions).c_str(), T.lines - T.lines_hit);
	}
	std::fputs("</table>\n<h3>Lines no fault reached</h3>\n", Out);
	for (const auto &[Path, F] : C.code->files) {
		const CoverageTotals T = totals(F);
		// Fully reached files get no block of their own.
		if (T.lines == T.lines_hit) {
			continue;
		}
		const std::vector<std::string> Source = source_lines(Path);
		std::fprintf(Out, "<details class=\"unreached\" id=\"code-%s\"><summary>%s: %zu lines</summary>\n"
			     "<table class=\"unreached\"><tr><th>line</th><th>function</th><th>source</th></tr>\n",
			     xml_escape(Name(Path)).c_str(), xml_escape(Name(Path)).c_str(), T.lines - T.lines_hit);
		for (const auto &[Line, Count] : F.lines) {
			if (Count != 0) {
				continue;
			}
			const std::string Text = Line >= 1 && Line <= Source.size() ? trimmed(Source[Line - 1]) : "(source not found)";
			std::fprintf(Out, "<tr><td>%u</td><td>%s</td><td>%s</td></tr>\n", Line, xml_escape(function_at(F, Line)).c_str(),
				     xml_escape(Text).c_str());
		}
		std::fputs("</table></details>\n", Out);
	}
}

} // namespace vb::coverage
