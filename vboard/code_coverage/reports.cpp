#include "code_coverage/reports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "cli/output_file.h"
#include "code_coverage/cobertura.h"
#include "code_coverage/lcov.h"
#include "code_coverage/tool_run.h"
#include "report/reports.h"

namespace vb {

namespace {

namespace fs = std::filesystem;

// genhtml's pages, made in a hidden folder beside Folder and moved into its place when complete.
void write_html(const fs::path &Folder, const fs::path &Tracefile, const std::string &Title)
{
	if (genhtml_program().empty()) {
		throw std::runtime_error("genhtml was not found when the build was configured (Debian package lcov)");
	}
	std::string Temp = (Folder.parent_path() / ("." + Folder.filename().string() + ".XXXXXX")).string();
	if (::mkdtemp(Temp.data()) == nullptr) {
		throw std::runtime_error("cannot make a folder beside it");
	}
	const mode_t Mask = ::umask(0);
	::umask(Mask);
	::chmod(Temp.c_str(), 0777 & ~Mask); // as a folder made by mkdir would be
	try {
		std::string Root = source_root();
		Root.pop_back();
		run_tool({genhtml_program(), "--quiet", "--branch-coverage", "--function-coverage", "--demangle-cpp", "--legend",
			  "--ignore-errors", "source", "--prefix", Root, "--title", Title, "--output-directory", Temp, Tracefile.string()});
		fs::remove_all(Folder);
		fs::rename(Temp, Folder);
	} catch (...) {
		std::error_code Ec;
		fs::remove_all(Temp, Ec);
		throw;
	}
}

} // namespace

bool write_code_reports(const std::string &Dir, const LineCoverage &C, const std::string &Title, std::FILE *Err, const char *Tool)
{
	const fs::path D(Dir);
	const fs::path Info = D / kCodeTracefile;
	const bool Lcov = write_output(OutputFile{"--code-coverage", Info.string()}, Err, Tool, [&](std::FILE *F) { write_lcov(F, C); });
	const s64 Now = report_origin(Tool).started;
	const bool Xml = write_output(OutputFile{"--code-coverage", (D / "code-coverage.xml").string()}, Err, Tool,
				      [&](std::FILE *F) { write_cobertura(F, C, Now); });
	if (!Lcov) {
		return false;
	}
	try {
		write_html(D / "code-coverage", Info, Title);
	} catch (const std::exception &E) {
		say_unwritable(Err, Tool, OutputFile{"--code-coverage", (D / "code-coverage").string()}, E.what());
		return false;
	}
	return Xml;
}

} // namespace vb
