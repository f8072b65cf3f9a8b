#include "code_coverage/cobertura.h"

#include <map>
#include <vector>

#include "core/version.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb {

namespace {

std::string rate(size_t Hit, size_t All) { return All == 0 ? "1" : format("%.4f", static_cast<double>(Hit) / static_cast<double>(All)); }

// The file's path relative to the project root, or as it is when it lies elsewhere.
std::string relative(const std::string &Path)
{
	const std::string &Root = source_root();
	return Path.compare(0, Root.size(), Root) == 0 ? Path.substr(Root.size()) : Path;
}

void write_class(std::FILE *Out, const std::string &Path, const FileCoverage &F)
{
	const std::string Name = relative(Path);
	const CoverageTotals T = totals(F);
	std::fprintf(Out, "<class name=\"%s\" filename=\"%s\" line-rate=\"%s\" branch-rate=\"%s\" complexity=\"0\">\n<methods>\n",
		     xml_escape(Name.substr(Name.rfind('/') + 1)).c_str(), xml_escape(Name).c_str(), rate(T.lines_hit, T.lines).c_str(),
		     rate(T.branches_hit, T.branches).c_str());
	std::multimap<u32, const std::string *> ByLine;
	for (const auto &[Mangled, Fn] : F.functions) {
		ByLine.emplace(Fn.first, &Mangled);
	}
	for (const auto &[Line, Mangled] : ByLine) {
		const auto &Fn = F.functions.at(*Mangled);
		const auto It = F.lines.find(Fn.first);
		std::fprintf(Out, "<method name=\"%s\" signature=\"\" line-rate=\"%s\" branch-rate=\"1\"><lines><line number=\"%u\" hits=\"%llu\"/></lines></method>\n",
			     xml_escape(display_name(*Mangled)).c_str(), Fn.second != 0 ? "1" : "0", Fn.first,
			     static_cast<unsigned long long>(It != F.lines.end() ? It->second : Fn.second));
	}
	std::fputs("</methods>\n<lines>\n", Out);
	for (const auto &[Line, Count] : F.lines) {
		size_t Sides = 0, Taken = 0;
		for (auto It = F.branches.lower_bound({Line, 0, 0}); It != F.branches.end() && std::get<0>(It->first) == Line; ++It) {
			++Sides;
			Taken += It->second.value_or(0) != 0 ? 1 : 0;
		}
		std::fprintf(Out, "<line number=\"%u\" hits=\"%llu\"", Line, static_cast<unsigned long long>(Count));
		if (Sides != 0) {
			std::fprintf(Out, " branch=\"true\" condition-coverage=\"%zu%% (%zu/%zu)\"", Taken * 100 / Sides, Taken, Sides);
		}
		std::fputs("/>\n", Out);
	}
	std::fputs("</lines>\n</class>\n", Out);
}

} // namespace

void write_cobertura(std::FILE *Out, const LineCoverage &C, s64 Timestamp)
{
	const CoverageTotals All = totals(C);
	std::string Root = source_root();
	Root.pop_back();
	std::fprintf(Out,
		     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		     "<coverage line-rate=\"%s\" branch-rate=\"%s\" lines-covered=\"%zu\" lines-valid=\"%zu\" branches-covered=\"%zu\" "
		     "branches-valid=\"%zu\" complexity=\"0\" version=\"%s\" timestamp=\"%lld\">\n"
		     "<sources><source>%s</source></sources>\n<packages>\n",
		     rate(All.lines_hit, All.lines).c_str(), rate(All.branches_hit, All.branches).c_str(), All.lines_hit, All.lines,
		     All.branches_hit, All.branches, xml_escape(version()).c_str(), static_cast<long long>(Timestamp), xml_escape(Root).c_str());
	// A package per folder, its files in path order.
	std::map<std::string, std::vector<const std::pair<const std::string, FileCoverage> *>> Folders;
	for (const auto &File : C.files) {
		const std::string Rel = relative(File.first);
		Folders[Rel.rfind('/') == std::string::npos ? "." : Rel.substr(0, Rel.rfind('/'))].push_back(&File);
	}
	for (const auto &[Folder, Files] : Folders) {
		CoverageTotals P;
		for (const auto *File : Files) {
			P += totals(File->second);
		}
		std::fprintf(Out, "<package name=\"%s\" line-rate=\"%s\" branch-rate=\"%s\" complexity=\"0\">\n<classes>\n", xml_escape(Folder).c_str(),
			     rate(P.lines_hit, P.lines).c_str(), rate(P.branches_hit, P.branches).c_str());
		for (const auto *File : Files) {
			write_class(Out, File->first, File->second);
		}
		std::fputs("</classes>\n</package>\n", Out);
	}
	std::fputs("</packages>\n</coverage>\n", Out);
}

} // namespace vb
