// The board image's code coverage: the instructions its engine ran (ExecutedCode), one byte
// each in the pages of the run's record file, turned into the firmware's source lines
// through the image's line table. A line's count is the number of runs that reached it, a
// branch side's the number of runs that took it: the engine records what ran, not how often.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "code_coverage/recording.h"
#include "engines/image/elf_image.h"
#include "engines/image/executed_code.h"

namespace vb {

class ImageRecording final : public CodeRecording {
public:
	explicit ImageRecording(std::shared_ptr<const ElfImage> Image);
	~ImageRecording() override;

	void record_into(const std::string &File) override;
	bool add_run(const std::string &File) override;
	LineCoverage lines() override;

	// The record the image engine of this process writes into, once record_into made it; else null.
	ExecutedCode *active() { return active_.flags != nullptr ? &active_ : nullptr; }
	// For comparing the engines, over the runs added (their flags taken together), each a set
	// of lines:
	// - from_main: reached from main on (the start-up, which the host build does not run, aside);
	// - comparable: those the runs tell about, in a copy of a function that ran (its own code,
	//   or one inlined call of it) or of a function that did not run at all; not those whose
	//   code lies in copies that did not run while the function ran in a copy the compiler made
	//   without them;
	// - mixed: some of their instructions ran and others not in a copy that ran (code moved
	//   into both paths, a branch inside the line);
	// - without_effect: reached only through instructions without an effect (arithmetic,
	//   loads: code the compiler may compute ahead of the condition that guards it);
	// - decisions: their code is comparisons and branches alone, which the compiler leaves out
	//   on a path where it knows the outcome;
	// - under_way: each rest of a function still under way where a run ended, after the line of
	//   the call (or the instruction) under way, up to the next function's start.
	struct Reach {
		std::set<std::pair<std::string, u32>> from_main, comparable, mixed, without_effect, decisions;
		struct Rest {
			std::string file;
			u32 after, before;
		};
		std::vector<Rest> under_way;
	};
	Reach reach();

private:
	struct Sums;
	// Made at the first use: the image's line table is read then.
	Sums &sums();

	std::shared_ptr<const ElfImage> image_;
	u64 first_ = 0;
	size_t count_ = 0; // instructions of the image's executable range
	ExecutedCode active_;
	std::unique_ptr<Sums> sums_;
};

} // namespace vb
