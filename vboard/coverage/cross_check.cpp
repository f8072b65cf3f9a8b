#include "coverage/cross_check.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "cli/image_firmware.h"
#include "cli/usage.h"
#include "code_coverage/host_profile.h"
#include "code_coverage/image_recording.h"
#include "code_coverage/record_folder.h"
#include "core/text.h"
#include "coverage/json_read.h"
#include "coverage/workers.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

constexpr int kAgree = 0, kDiffer = 1, kBroken = 2;
constexpr double kRunLimit = 600; // host seconds, as a campaign's default --fault-timeout

using Lines = EngineReach::Lines;

// The host build's lines parts of which ran and others not (a condition's end and the start
// of its block, a loop's first and later rounds): source regions on the line, or the one that
// runs into it, with a count of 0 and others with more.
Lines partly_reached(const std::string &RegionsJson)
{
	Lines Out;
	const Json J = parse_json(RegionsJson);
	for (const Json &D : J["data"].items) {
		for (const Json &F : D["files"].items) {
			const std::string Path = F["filename"].text;
			std::map<u32, std::pair<bool, bool>> Seen; // per line: a part with a count of 0, one with more
			const Json *Before = nullptr; // the segment before, which runs on into the next lines
			u32 Line = 0;
			// A segment: line, column, count, has a count, starts a region, is a gap.
			const auto Count = [&](u32 L, const Json &S) {
				if (S.items.size() >= 6 && S.items[3].boolean && !S.items[5].boolean) {
					auto &[Zero, More] = Seen[L];
					(S.items[2].integer() == 0 ? Zero : More) = true;
				}
			};
			for (const Json &S : F["segments"].items) {
				const u32 At = S.items.empty() ? 0 : static_cast<u32>(S.items[0].integer());
				for (u32 L = Line + 1; Before != nullptr && L <= At; ++L) {
					Count(L, *Before);
				}
				Count(At, S);
				Before = &S;
				Line = At;
			}
			for (const auto &[L, Parts] : Seen) {
				if (Parts.first && Parts.second) {
					Out.emplace(Path, L);
				}
			}
		}
	}
	return Out;
}

} // namespace

bool reach_of(const Firmware &Fw, const std::string &Text, const std::string &Name, std::FILE *Err, EngineReach &Out)
{
	const RecordFolder Records;
	std::vector<Job> Jobs{Job{Text, Name, RunOptions{0x80000000U, false}, Records.file(0)}};
	RunResult Result;
	run_jobs(Jobs, 1, Fw, kRunLimit, [&](size_t, const RunResult &R) { Result = R; });
	if (Result.outcome == Outcome::Error || !Fw.code->add_run(Records.file(0))) {
		std::fprintf(Err, "qmb512-coverage: %s: the run broke: %s\n", Name.c_str(), Result.stop.c_str());
		return false;
	}
	Out.lines = Fw.code->lines();
	if (auto Image = std::dynamic_pointer_cast<ImageRecording>(Fw.code)) {
		ImageRecording::Reach R = Image->reach();
		Out.reached = std::move(R.from_main);
		Out.comparable = std::move(R.comparable);
		Out.partly = std::move(R.mixed);
		Out.without_effect = std::move(R.without_effect);
		Out.decisions = std::move(R.decisions);
		Out.under_way = std::move(R.under_way);
	} else {
		Out.reached = reached_lines(Out.lines);
		Out.comparable = known_lines(Out.lines);
		Out.partly = partly_reached(host_regions_json(*Fw.code));
	}
	return true;
}

namespace {

// The trimmed text of a line, or empty when it holds no statement of its own.
std::string statement(const std::vector<std::string> &Source, u32 Line)
{
	if (Line == 0 || Line > Source.size()) {
		return "";
	}
	std::string T = Source[Line - 1];
	T.erase(0, T.find_first_not_of(" \t"));
	T.erase(T.find_last_not_of(" \t\r") + 1);
	return T == "{" || T == "}" || T == "};" ? "" : T;
}

// The host build counts a block of code whole once it is entered: where a run ended inside a
// call, the lines after that call count as reached there. So the rest of each function still
// under way at the end is not compared.
bool after_call_under_way(const EngineReach &Image, const std::pair<std::string, u32> &Key)
{
	return std::any_of(Image.under_way.begin(), Image.under_way.end(), [&](const ImageRecording::Reach::Rest &R) {
		return R.file == Key.first && Key.second > R.after && Key.second < R.before;
	});
}

} // namespace

std::vector<std::string> engines_differ(const EngineReach &Host, const EngineReach &Image, size_t &Compared)
{
	const std::string &Root = source_root();
	std::map<std::string, std::vector<std::string>> Sources;
	Compared = 0;
	std::vector<std::string> Differ;
	for (const auto &[Path, F] : Host.lines.files) {
		const auto It = Image.lines.files.find(Path);
		if (It == Image.lines.files.end()) {
			continue;
		}
		auto &Source = Sources[Path];
		if (Source.empty()) {
			Source = source_lines(Path);
		}
		for (const auto &[Line, Count] : F.lines) {
			const std::pair<std::string, u32> Key{Path, Line};
			const std::string Text = statement(Source, Line);
			if (It->second.lines.count(Line) == 0 || Text.empty() || Host.partly.count(Key) != 0 || Image.partly.count(Key) != 0 ||
			    after_call_under_way(Image, Key)) {
				continue;
			}
			const bool OnHost = Host.reached.count(Key) != 0, OnImage = Image.reached.count(Key) != 0;
			if ((!OnImage && (Image.comparable.count(Key) == 0 || Image.decisions.count(Key) != 0)) ||
			    (!OnHost && Image.without_effect.count(Key) != 0)) {
				continue;
			}
			++Compared;
			if (OnHost != OnImage) {
				Differ.push_back(format("%s:%u reached on the %s only: %s", Path.substr(Root.size()).c_str(), Line,
							OnHost ? "host build" : "board image", printable(Text).c_str()));
			}
		}
	}
	return Differ;
}

namespace {

// Prints the lines reached on one engine only; their number.
size_t compare(const std::string &Name, const EngineReach &Host, const EngineReach &Image, std::FILE *Err)
{
	size_t Compared = 0;
	const std::vector<std::string> Differ = engines_differ(Host, Image, Compared);
	if (Differ.empty()) {
		std::fprintf(Err, "qmb512-coverage: %s: the engines reach the same lines (%zu lines compared)\n", Name.c_str(), Compared);
	} else {
		std::fprintf(Err, "qmb512-coverage: %s: %zu of %zu lines compared are reached on one engine only, a defect of one of them:\n",
			     Name.c_str(), Differ.size(), Compared);
		for (const std::string &D : Differ) {
			std::fprintf(Err, "  %s\n", D.c_str());
		}
	}
	return Differ.size();
}

} // namespace

int cross_check_main(int Argc, const char *const *Argv, const Firmware &BuiltIn, std::FILE *Err)
{
	std::string ImagePath;
	std::vector<std::string> Scenarios;
	try {
		for (int i = 1; i < Argc; ++i) {
			const std::string Arg = Argv[i];
			if (Arg == "--image" && i + 1 < Argc) {
				set_once(ImagePath, Argv[++i], "--image");
			} else if (Arg.rfind("--image=", 0) == 0) {
				set_once(ImagePath, Arg.substr(8), "--image");
			} else if (!Arg.empty() && Arg[0] == '-') {
				throw UsageError{"unknown option " + quoted(Arg)};
			} else {
				Scenarios.push_back(Arg);
			}
		}
		if (ImagePath.empty() || Scenarios.empty()) {
			throw UsageError{"cross-check needs --image FILE.elf and one scenario file or more"};
		}
		if (!BuiltIn.code) {
			throw UsageError{"cross-check: the firmware built into this qmb512-coverage is not instrumented (build the "
					 "host-coverage preset)"};
		}
		const auto Image = std::make_shared<const ElfImage>(ElfImage::load(ImagePath));
		int Status = kAgree;
		for (const std::string &Path : Scenarios) {
			std::ifstream In(Path, std::ios::binary);
			std::ostringstream Text;
			Text << In.rdbuf();
			if (!In) {
				throw UsageError{"cannot read " + quoted_path(Path)};
			}
			// Each scenario's records apart from the others': recordings of their own.
			const Firmware Host{BuiltIn.entry, BuiltIn.test_names, host_code_recording()};
			EngineReach OnHost, OnImage;
			if (!reach_of(Host, Text.str(), Path, Err, OnHost) || !reach_of(image_firmware(Image), Text.str(), Path, Err, OnImage)) {
				Status = kBroken;
			} else if (compare(Path, OnHost, OnImage, Err) != 0 && Status == kAgree) {
				Status = kDiffer;
			}
		}
		return Status;
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-coverage: %s (see --help)\n", E.what.c_str());
	} catch (const ImageError &E) {
		std::fprintf(Err, "qmb512-coverage: --image: %s\n", E.what());
	} catch (const std::runtime_error &E) {
		std::fprintf(Err, "qmb512-coverage: %s\n", E.what());
		return kBroken;
	}
	return kExitUsage;
}

} // namespace vb::coverage
