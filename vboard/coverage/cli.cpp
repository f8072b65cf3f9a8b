/*
 * Runs a fault campaign from the command line, or joins the shard results of one, and turns the
 * outcome into messages and an exit status. The command line becomes one Options value, which
 * either the campaign path or the merge path reads. A campaign run expands the families into
 * faults, keeps its own slice, proves the healthy baselines first, then runs the slice in workers
 * and collects one record per fault. Merging reads such records back from JSON and checks that
 * together they make the whole campaign. Both paths end the same way: outputs are written, then
 * the records are judged. Errors travel as exceptions up to the entry point, which maps them to
 * exit codes.
 */
#include "coverage/cli.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "cli/image_firmware.h"
#include "cli/interruptions.h"
#include "cli/output_file.h"
#include "cli/usage.h"
#include "coverage/code_coverage.h"
#include "coverage/cross_check.h"
#include "core/text.h"
#include "core/version.h"
#include "coverage/describe.h"
#include "coverage/json_read.h"
#include "coverage/outputs.h"
#include "coverage/progress.h"
#include "coverage/record_json.h"
#include "coverage/workers.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

// A run that ends normally gets one of these from conclude; usage errors, unwritable outputs and
// signals have codes of their own, kExitUsage and kExitSignal.
constexpr int kExitClean = 0;
constexpr int kExitNotAccepted = 1; // escapes or losses of data the campaign does not list, or false alarms
constexpr int kExitBroken = 2;

// Host time a run may take before it is killed: far above the slowest fault of the default
// campaign on the board image (about 14 s).
constexpr double kDefaultFaultTimeout = 600;

// Filled by parse and only read afterwards; the initial values are what a command line that
// doesn't name the option gets.
struct Options {
	bool merge = false;
	std::vector<std::string> inputs; // the campaign file, or the shard files to merge
	// parse_count refuses 0, so 0 here can only mean that the option was not given.
	unsigned jobs = 0;               // 0: one per core
	// Counted from 1, with 1 <= shard <= shards ensured by parse_shard; run_campaign subtracts 1
	// where it compares with a remainder.
	unsigned shard = 1, shards = 1;
	std::string out = "coverage";
	// Empty means every family of the campaign.
	std::vector<std::string> families;
	std::string image; // the board image to run the faults on, or empty: the host build
	bool early_end = true;
	bool code_coverage = false;
	double fault_timeout = kDefaultFaultTimeout; // host seconds a run may take
	bool quiet = false;
	bool help = false;
	bool version = false;
};

// The first piece is made a std::string because + can't join two string literals.
const std::string kUsage = std::string(
	"usage: qmb512-coverage [OPTION]... CAMPAIGN.toml\n"
	"       qmb512-coverage merge [--out DIR] SHARD.json...\n"
	"       qmb512-coverage cross-check --image FILE.elf SCENARIO.toml...\n"
	"       qmb512-coverage code-coverage [--out DIR] RUN.info...\n"
	"       qmb512-coverage --version | --help\n"
	"\n"
	"Runs every fault of a campaign on the virtual board, each in a worker process of its own,\n"
	"and classifies it: detected (by which test; apart, detected with the flash's data lost),\n"
	"escaped (the batch passed as on a healthy board) or stopped (the core stopped or the time\n"
	"limit came first). Writes DIR/coverage.json,\n"
	"coverage.html, coverage-junit.xml and coverage.md. merge combines the coverage.json files of\n"
	"every shard of one campaign into the outputs of a run without shards. cross-check runs each\n"
	"scenario on the built-in firmware (of the host-coverage build) and on the board image and\n"
	"names every line of the firmware that one engine reaches and the other not. code-coverage\n"
	"sums the tracefiles of runs (qmb512-vboard --code-coverage) into DIR/code-coverage.info,\n"
	".xml and code-coverage/.\n"
	"\n"
	"  -j, --jobs N        worker processes at a time (default: one per core)\n"
	"  --shard K/N         only the K-th of N disjoint slices of the faults (every N-th from the K-th)\n"
	"  --out DIR           where the outputs go (default: coverage)\n"
	"  --family NAME       only this family (repeatable)\n"
	"  --image FILE.elf    run the faults on this board image, on the image engine\n"
	"  --no-early-end      run every fault to its end, even when its outcome is already certain\n"
	"  --fault-timeout S   host seconds a run may take before it is killed and ends as timed-out\n"
	"                      (default 600)\n") +
	kCodeCoverageUsage +
	"  --quiet             no progress bar\n"
	"  --version           the program's version\n"
	"  -h, --help          this text\n"
	"\n"
	"Exit status: 0 every escape and every loss of data is a known one and every healthy control\n"
	"passed, 1 escapes or losses the campaign does not list as known or a healthy control that\n"
	"failed (a false alarm), 2 a run broke (its worker died) or timed out, 64 bad usage, a campaign\n"
	"file that cannot be used or an output that cannot be written, 128 + N ended by signal N\n"
	"(SIGINT, SIGTERM, SIGHUP) before the last run ended: the workers are stopped and nothing is\n"
	"written.\n";

// Digits only, from 1 to 4096; nothing otherwise.
std::optional<unsigned> count_of(const std::string &Text)
{
	// The upper bound of 4096 makes the narrowing cast lossless. Both --jobs and the two halves of
	// --shard go through here.
	const std::optional<unsigned long> V = decimal_count(Text, 1, 4096);
	return V ? std::optional<unsigned>(static_cast<unsigned>(*V)) : std::nullopt;
}

// Written as !(*V > 0) rather than *V <= 0 so that a NaN is refused too: every ordered comparison
// with NaN is false, so neither *V <= 0 nor *V > 1e6 would catch it.
double parse_seconds(const std::string &Text, const char *Option)
{
	const std::optional<double> V = decimal_number(Text);
	if (!V || !(*V > 0) || *V > 1e6) {
		throw UsageError{std::string("bad ") + Option + " value " + quoted(Text) + ": give a decimal number of seconds, more than 0 and at most 1e6"};
	}
	return *V;
}

// Option is the name shown in the error, so a bad -j value is reported under --jobs.
unsigned parse_count(const std::string &Text, const char *Option)
{
	const std::optional<unsigned> V = count_of(Text);
	if (!V) {
		throw UsageError{std::string("bad ") + Option + " value " + quoted(Text) + ": give a whole number from 1 to 4096, digits only"};
	}
	return *V;
}

// Splits at the first slash: "2/8" gives K = 2 and N = 8. Without a slash both stay empty; "3/2"
// fails K <= N, and "1/2/3" fails because "2/3" is not all digits. O is changed only once both
// numbers have passed.
void parse_shard(const std::string &Text, Options &O)
{
	const size_t Slash = Text.find('/');
	const std::optional<unsigned> K = Slash == std::string::npos ? std::nullopt : count_of(Text.substr(0, Slash));
	const std::optional<unsigned> N = Slash == std::string::npos ? std::nullopt : count_of(Text.substr(Slash + 1));
	if (!K || !N || *K > *N) {
		throw UsageError{"bad --shard value " + quoted(Text) + ": give K/N in digits, with 1 <= K <= N <= 4096"};
	}
	O.shard = *K;
	O.shards = *N;
}

// Turns the arguments into Options or throws UsageError. "merge" counts only as the first
// argument; later it would be an ordinary input. After merge, options that concern running faults
// fail their !O.merge test and end up as unknown options.
Options parse(int Argc, const char *const *Argv)
{
	Options O;
	int i = 1;
	if (Argc > 1 && std::string(Argv[1]) == "merge") {
		O.merge = true;
		++i;
	}
	for (; i < Argc; ++i) {
		std::string Arg = Argv[i];
		std::optional<std::string> Inline;
		// Only long options are split, at the first '=': "--out=a=b" gives --out with the value
		// "a=b", while "-j=4" stays whole and is refused as unknown.
		if (Arg.rfind("--", 0) == 0 && Arg.find('=') != std::string::npos) {
			Inline = Arg.substr(Arg.find('=') + 1);
			Arg = Arg.substr(0, Arg.find('='));
		}
		// Moves i past the value it takes, so an option may call it only once. The next argument
		// is taken as it stands, even if it starts with a dash: "--out --quiet" names a folder
		// "--quiet". An inline value may be empty, as in "--out=", hence the empty checks at some
		// callers.
		const auto Value = [&]() -> std::string {
			if (Inline) {
				return *Inline;
			}
			if (i + 1 >= Argc) {
				throw UsageError{Arg + " needs a value"};
			}
			return Argv[++i];
		};
		// Called by options without a value, so that "--quiet=no" is an error instead of quietly
		// meaning --quiet.
		const auto Flag = [&] {
			if (Inline) {
				throw UsageError{Arg + " takes no value"};
			}
		};
		if (Arg == "-h" || Arg == "--help") {
			Flag();
			O.help = true;
		} else if (Arg == "--version") {
			Flag();
			O.version = true;
		} else if (Arg == "-j" || Arg == "--jobs") {
			O.jobs = parse_count(Value(), "--jobs");
		} else if (Arg == "--shard" && !O.merge) {
			parse_shard(Value(), O);
		} else if (Arg == "--out") {
			O.out = Value();
			if (O.out.empty()) {
				throw UsageError{"--out needs a folder"};
			}
		} else if (Arg == "--family" && !O.merge) {
			O.families.push_back(Value());
		} else if (Arg == "--image" && !O.merge) {
			O.image = Value();
			if (O.image.empty()) {
				throw UsageError{"--image needs a board image"};
			}
		} else if (Arg == "--fault-timeout" && !O.merge) {
			O.fault_timeout = parse_seconds(Value(), "--fault-timeout");
		} else if (Arg == "--no-early-end" && !O.merge) {
			Flag();
			O.early_end = false;
		} else if (Arg == "--code-coverage" && !O.merge) {
			Flag();
			O.code_coverage = true;
		} else if (Arg == "--quiet") {
			Flag();
			O.quiet = true;
		} else if (Arg.size() > 1 && Arg[0] == '-') {
			throw UsageError{"unknown option " + quoted(Arg)};
		} else {
			// A lone "-" also lands here, since the test above wants more than one character.
			O.inputs.push_back(Arg);
		}
	}
	// Returns ahead of the input checks so that --help and --version work without a campaign file.
	// An unknown option on the same line has already thrown.
	if (O.help || O.version) {
		return O;
	}
	if (!O.merge && O.inputs.size() != 1) {
		throw UsageError{"give one campaign file"};
	}
	if (O.merge && O.inputs.empty()) {
		throw UsageError{"merge needs the coverage.json of every shard"};
	}
	return O;
}

// The closing lines on standard error and the exit status.
int conclude(const Coverage &C, const Options &O, std::FILE *Err, double Wall, unsigned Workers)
{
	// The last tally is used as the one for the whole run; the closing figures and the exit status
	// rest on it.
	const std::vector<Tally> T = tally(C);
	const Tally &All = T.back();
	for (const FaultRecord &R : C.faults) {
		// Fault numbers are stored from 0 and shown from 1, as in the job names of run_campaign.
		// Each fault prints at most one line below, from the first branch that fits.
		const std::string Fault = C.families[R.family].name + " fault " + std::to_string(R.number + 1) + " (" + parameters_text(C, R) + ")";
		if (unknown_escape(R)) {
			std::fprintf(Err, "qmb512-coverage: escape not known: %s\n", printable(Fault).c_str());
		} else if (unknown_loss(R)) {
			std::fprintf(Err, "qmb512-coverage: data lost, not a known loss: %s: %s\n", printable(Fault).c_str(),
				     printable(R.run.check).c_str());
		} else if (R.run.outcome == Outcome::FalseAlarm) {
			// A control can fail without a line of evidence from a test; the reason the run
			// stopped is shown then.
			const std::string Why = R.run.evidence.line.empty() ? R.run.stop : R.run.evidence.test + ": " + R.run.evidence.line;
			std::fprintf(Err, "qmb512-coverage: false alarm: %s, a healthy control, failed: %s\n", printable(Fault).c_str(),
				     printable(Why).c_str());
		} else if (R.run.outcome == Outcome::Error || R.run.outcome == Outcome::TimedOut) {
			std::fprintf(Err, "qmb512-coverage: run %s: %s: %s\n", R.run.outcome == Outcome::Error ? "broke" : "timed out",
				     printable(Fault).c_str(), printable(R.run.stop).c_str());
		}
	}
	// A known escape or loss that covers nothing is out of date; only a whole campaign can tell.
	if (C.shards == 1 && C.faults.size() == C.total) {
		for (size_t f = 0; f < C.families.size(); ++f) {
			// Which selects the record's field to compare, so one lambda serves both lists. A
			// record refers to an entry by its position within its own family's list, which is why
			// family and index must both match; the message shows the position from 1.
			const auto Unused = [&](size_t Entries, int FaultRecord::*Which, const char *What) {
				for (size_t k = 0; k < Entries; ++k) {
					const bool Used = std::any_of(C.faults.begin(), C.faults.end(), [&](const FaultRecord &R) {
						return R.family == f && R.*Which == static_cast<int>(k);
					});
					if (!Used) {
						std::fprintf(Err, "qmb512-coverage: warning: known %s %zu of family %s covers no %s of this run\n", What,
							     k + 1, C.families[f].name.c_str(), What);
					}
				}
			};
			Unused(C.families[f].known.size(), &FaultRecord::known, "escape");
			Unused(C.families[f].lost.size(), &FaultRecord::lost, "loss");
		}
	}
	double Slowest = 0;
	for (const FaultRecord &R : C.faults) {
		Slowest = std::max(Slowest, R.run.host_seconds);
	}
	std::fprintf(Err, "qmb512-coverage: %s; %.1f s in runs (slowest %.3f s)", figures_text(All).c_str(), All.host_seconds, Slowest);
	// merge passes 0 workers because it ran nothing itself, which leaves the wall time out.
	if (Workers != 0) {
		std::fprintf(Err, ", %.1f s on %u workers", Wall, Workers);
	}
	std::fprintf(Err, "; outputs in %s\n", printable(O.out).c_str());
	// A broken run outranks unaccepted faults: with both present the status is 2, not 1.
	return broken(All) ? kExitBroken : fails(All) ? kExitNotAccepted : kExitClean;
}

// A campaign ended by a signal writes nothing: the outputs of a part of it would read as a
// whole campaign's, and would take the place of a whole one's in DIR. The faults are
// deterministic, so a run again gives the records the ended one had.
int interrupted(const Options &O, std::FILE *Err, const std::string &When)
{
	// To be called only after a signal was caught, as both the name and the status come from it.
	// SIGINT, number 2, gives 130 under the usage text's 128 + N.
	std::fprintf(Err, "qmb512-coverage: ended by %s %s: nothing written, %s keeps what it held\n",
		     Interruptions::name(Interruptions::caught()).c_str(), When.c_str(), printable(O.out).c_str());
	return kExitSignal + Interruptions::caught();
}

// A healthy board under each family's request and operator must give the result word the
// family states, or every fault of it would be misjudged. False when a signal ended the runs.
bool check_healthy(const Campaign &C, const std::vector<size_t> &Families, unsigned Jobs, const Firmware &Fw, double Limit)
{
	// Baselines, Of and Results share one index: Of[i] tells which family and operator
	// Baselines[i] stands for. A family with two operators adds two entries to each.
	std::vector<Job> Baselines;
	std::vector<std::pair<size_t, std::string>> Of;
	for (const size_t f : Families) {
		const Family &F = C.families[f];
		for (const std::string &Op : F.operators) {
			// Early end is fixed to true here, so --no-early-end affects the faults but not these
			// baselines.
			Baselines.push_back(Job{healthy_scenario(C, F, Op), F.name + " (healthy)", RunOptions{F.healthy, true}, ""});
			Of.emplace_back(f, Op);
		}
	}
	std::vector<RunResult> Results(Baselines.size());
	if (!run_jobs(Baselines, Jobs, Fw, Limit, [&](size_t i, const RunResult &R) { Results[i] = R; })) {
		return false;
	}
	for (size_t i = 0; i < Results.size(); ++i) {
		const Family &F = C.families[Of[i].first];
		const RunResult &R = Results[i];
		// The result word counts only when the run completed. The first mismatch in campaign order
		// throws, which ends the program before any fault has run.
		if (!R.complete || R.result != F.healthy) {
			const std::string Gives = R.complete ? "gives " + hex32(R.result) : "gives no result word (" + R.stop + ")";
			// The line is given as 0 because Family keeps no line number; the field path, such as
			// "family[2].healthy", locates the entry.
			throw CampaignError{C.file, 0, F.field + ".healthy",
					    "a healthy board under operator " + Of[i].second + " " + Gives + ", not " + hex32(F.healthy)};
		}
	}
	return true;
}

// Does all checks of options, image, campaign and output folder before the first worker starts,
// since a campaign can run long and its outputs are written only at the end. Returns the exit
// status, or throws for input it can't use.
int run_campaign(const Options &O, const Firmware &BuiltIn, std::FILE *Err)
{
	// With --image the faults run on that board image, refused here if the engine cannot run
	// it, before any worker starts.
	Firmware Fw = BuiltIn;
	// Stays null for the host build; further down it decides which engine and image details go
	// into the results.
	std::shared_ptr<const ElfImage> Image;
	if (!O.image.empty()) {
		try {
			Image = std::make_shared<const ElfImage>(ElfImage::load(O.image));
			Fw = image_firmware(Image);
		} catch (const ImageError &E) {
			throw UsageError{std::string("--image: ") + E.what()};
		}
	}
	// Set up only once Fw is final, as it is built from the firmware the faults will run on. Empty
	// without --code-coverage, which each later use tests.
	std::optional<CampaignCode> Code;
	if (O.code_coverage) {
		Code.emplace(Fw);
	}
	Campaign C = load_campaign(O.inputs[0]);
	if (!O.families.empty()) {
		// Every name is checked before anything is removed; otherwise a misspelt one among several
		// would silently drop out of the run.
		for (const std::string &Name : O.families) {
			if (std::none_of(C.families.begin(), C.families.end(), [&](const Family &F) { return F.name == Name; })) {
				throw UsageError{"--family " + quoted(Name) + ": the campaign has no such family"};
			}
		}
		// Must come before generate: faults refer to their family by its index in C.families, so
		// removing a family later would make those indexes point at the wrong one.
		std::erase_if(C.families, [&](const Family &F) {
			return std::find(O.families.begin(), O.families.end(), F.name) == O.families.end();
		});
	}
	const std::vector<Fault> Faults = generate(C);
	Coverage Cov = describe(C, Faults);
	Cov.engine = Image ? "image" : "host";
	if (Image) {
		Cov.image = Image->path();
		Cov.image_digest = image_digest(*Image);
	}
	Cov.shard = O.shard;
	Cov.shards = O.shards;
	check_output_folder(O.out, {{"the campaign", O.inputs[0]}, {"--image", O.image}});
	if (Code) {
		check_code_outputs(O.out, {{"the campaign", O.inputs[0]}, {"--image", O.image}});
	}

	std::vector<const Fault *> Mine;
	std::vector<size_t> Families;
	for (const Fault &F : Faults) {
		// With --shard 2/3 this keeps the faults with index % 3 == 1, that is 1, 4, 7 and so on.
		// Over K = 1 to N each fault falls into exactly one shard. Only families with a fault in
		// this slice are noted, so no other family gets a healthy run.
		if (F.index % O.shards == O.shard - 1) {
			Mine.push_back(&F);
			if (std::find(Families.begin(), Families.end(), F.family) == Families.end()) {
				Families.push_back(F.family);
			}
		}
	}
	// hardware_concurrency may return 0 when the number of cores can't be told, hence the floor of
	// one worker.
	const unsigned Jobs = O.jobs != 0 ? O.jobs : std::max(1U, std::thread::hardware_concurrency());
	const auto Start = std::chrono::steady_clock::now();
	if (!check_healthy(C, Families, Jobs, Fw, O.fault_timeout)) {
		return interrupted(O, Err, "in the healthy runs, before the first fault");
	}

	std::vector<Job> Work;
	// Work, Mine and Records run in parallel: entry i of each belongs to the same fault. Mine
	// points into Faults, which must therefore stay alive and unchanged until the runs end.
	for (const Fault *F : Mine) {
		const Family &Fam = C.families[F->family];
		// Work.size() is read before the push, so it is the index this job will get, the same one
		// handed to Code->add when its run ends.
		Work.push_back(Job{F->scenario, Fam.name + " fault " + std::to_string(F->number + 1), RunOptions{Fam.healthy, O.early_end},
				   Code ? Code->record(Work.size()) : std::string()});
	}
	// Sized in advance so that each result goes to its own place whatever the order in which
	// workers finish; the records then keep the order of Mine.
	std::vector<FaultRecord> Records(Mine.size());
	size_t Finished = 0;
	bool AllRan = false;
	{
		// Lives in a block of its own so that it is destroyed before later messages go to the same
		// stream. The flag allows the bar only on a terminal and without --quiet.
		CampaignProgress Progress(Err, !O.quiet && ::isatty(::fileno(Err)) != 0, Work.size());
		AllRan = run_jobs(Work, Jobs, Fw, O.fault_timeout, [&](size_t i, const RunResult &R) {
			if (Code) {
				Code->add(i);
			}
			Records[i] = record_of(C, *Mine[i], R);
			Progress.done(Records[i]);
			++Finished;
		});
	}
	if (!AllRan) {
		return interrupted(O, Err, "after " + std::to_string(Finished) + " of " + std::to_string(Work.size()) + " faults");
	}
	Cov.faults = std::move(Records);
	if (Code) {
		Cov.code = Code->lines();
		if (Code->missing() != 0) {
			std::fprintf(Err, "qmb512-coverage: warning: %zu faults' workers left no code coverage record\n", Code->missing());
		}
	}
	const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	// The records are judged only once the outputs are written; if writing fails, that decides the
	// exit status, whatever the faults showed.
	if (!write_outputs(O.out, Cov, Err)) {
		return kExitUsage;
	}
	return conclude(Cov, O, Err, Wall, Jobs);
}

// Reads one coverage.json whole and parses it. Failures become UsageError with the path in front,
// so that among many shards the bad one is named.
Coverage read_shard(const std::string &Path)
{
	std::ifstream In(Path, std::ios::binary);
	std::ostringstream Text;
	// A file that can't be opened leaves In failed, which the test below finds. An empty file sets
	// the fail bit on Text only, so it goes on to the JSON reader as empty text.
	Text << In.rdbuf();
	if (!In) {
		throw UsageError{"cannot read " + quoted_path(Path)};
	}
	try {
		return read_coverage_json(Text.str());
	} catch (const JsonError &E) {
		throw UsageError{Path + ": not valid JSON at byte " + std::to_string(E.offset) + ": " + E.what};
	} catch (const std::exception &E) {
		throw UsageError{Path + ": " + E.what()};
	}
}

// The shards of one campaign, each once, together: exactly the records of a run without shards.
int merge(const Options &O, std::FILE *Err)
{
	std::vector<std::pair<std::string, std::string>> Inputs;
	for (const std::string &Path : O.inputs) {
		Inputs.emplace_back("the shard " + Path, Path);
	}
	check_output_folder(O.out, Inputs);
	std::vector<Coverage> Parts;
	for (const std::string &Path : O.inputs) {
		Parts.push_back(read_shard(Path));
	}
	// The first shard lends the campaign's description; its faults are cleared because the loop
	// below adds them again along with the others.
	Coverage All = Parts.front();
	All.faults.clear();
	// Marks the result as a whole campaign, which also lets conclude warn about known entries that
	// cover nothing.
	All.shard = All.shards = 1;
	// One flag per shard, sized by the first file's count; the loop requires all other files to
	// state the same count.
	std::vector<bool> Seen(Parts.front().shards, false);
	for (size_t i = 0; i < Parts.size(); ++i) {
		const Coverage &P = Parts[i];
		// Checked before Seen is indexed, since a file from a split into more shards could hold a
		// number beyond its end. The first file is compared with itself and passes.
		if (P.digest != All.digest || P.shards != Parts.front().shards || P.total != All.total) {
			throw UsageError{O.inputs[i] + " is a shard of another campaign (or of other shards) than " + O.inputs[0]};
		}
		if (P.engine != All.engine || P.image_digest != All.image_digest) {
			throw UsageError{O.inputs[i] + " ran on " + engine_text(P) + ", " + O.inputs[0] + " on " + engine_text(All) +
					 ": shards of one engine only are merged"};
		}
		if (Seen.at(P.shard - 1)) {
			throw UsageError{O.inputs[i] + ": shard " + std::to_string(P.shard) + " given twice"};
		}
		Seen[P.shard - 1] = true;
		All.faults.insert(All.faults.end(), P.faults.begin(), P.faults.end());
	}
	// With shards 1 and 3 of 3 given, Seen is true, false, true, and the error names shard 2 of 3.
	for (size_t k = 0; k < Seen.size(); ++k) {
		if (!Seen[k]) {
			throw UsageError{"shard " + std::to_string(k + 1) + " of " + std::to_string(Seen.size()) + " is missing"};
		}
	}
	All.code = merge_code(O.inputs, Parts);
	// Shards interleave the faults: two shards of six hold 0, 2, 4 and 1, 3, 5. Sorting by index
	// restores the order of an undivided run.
	std::sort(All.faults.begin(), All.faults.end(), [](const FaultRecord &A, const FaultRecord &B) { return A.index < B.index; });
	// After sorting, index and position must agree. Indexes 0, 1, 1, 3 fail at position 2, so both
	// duplicates and gaps are caught.
	for (size_t i = 0; i < All.faults.size(); ++i) {
		if (All.faults[i].index != i) {
			throw UsageError{"the shards do not hold every fault once (fault " + std::to_string(i) + ")"};
		}
	}
	// Faults absent from the end leave no gap: 0 to 4 of six pass the loop above, and only the
	// count shows the loss.
	if (All.faults.size() != All.total) {
		throw UsageError{"the shards hold " + std::to_string(All.faults.size()) + " of the campaign's " + std::to_string(All.total) + " faults"};
	}
	// The reading loop doesn't stop for a signal; it is looked at once here, the last point before
	// the output folder is touched.
	if (Interruptions::caught() != 0) {
		return interrupted(O, Err, "while the shards were read");
	}
	if (!write_outputs(O.out, All, Err)) {
		return kExitUsage;
	}
	return conclude(All, O, Err, 0, 0);
}

} // namespace

// The two subcommands get the arguments shifted by one, so their own name stands where the program
// name was. They are called outside the try block, so the handlers below don't cover them.
int coverage_main(int Argc, const char *const *Argv, const Firmware &Fw, std::FILE *Out, std::FILE *Err)
{
	if (Argc > 1 && std::string(Argv[1]) == "cross-check") {
		return cross_check_main(Argc - 1, Argv + 1, Fw, Err);
	}
	if (Argc > 1 && std::string(Argv[1]) == "code-coverage") {
		return code_coverage_main(Argc - 1, Argv + 1, Err);
	}
	try {
		const Options O = parse(Argc, Argv);
		if (O.help) {
			std::fputs(kUsage.c_str(), Out);
			// Output is buffered, so a failed write, for example to a full disk, may show only at
			// the flush; it then gives an error status instead of 0.
			return std::fflush(Out) == 0 ? kExitClean : kExitUsage;
		}
		if (O.version) {
			std::fprintf(Out, "qmb512-coverage %s\n", version());
			return std::fflush(Out) == 0 ? kExitClean : kExitUsage;
		}
		// A signal ends the campaign while it runs, or merge while it reads; once the outputs are
		// being written it changes nothing (a second one ends the program at once).
		const Interruptions Signals;
		return O.merge ? merge(O, Err) : run_campaign(O, Fw, Err);
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-coverage: %s (see --help)\n", printable(E.what).c_str());
	} catch (const OutputError &E) {
		std::fprintf(Err, "qmb512-coverage: %s\n", printable(E.what).c_str());
	} catch (const CampaignError &E) {
		std::fprintf(Err, "qmb512-coverage: %s\n", E.text().c_str());
	} catch (const std::runtime_error &E) {
		std::fprintf(Err, "qmb512-coverage: %s\n", printable(E.what()).c_str());
		// Only this handler returns the status of a broken run; the three before it fall through
		// to kExitUsage.
		return kExitBroken;
	}
	return kExitUsage;
}

} // namespace vb::coverage
