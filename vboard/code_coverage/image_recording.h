// The board image's code coverage: the instructions its engine ran (ExecutedCode), one byte
// each in the pages of the run's record file, turned into the firmware's source lines
// through the image's line table. A line's count is the number of runs that reached it, a
// branch side's the number of runs that took it: the engine records what ran, not how often.
#pragma once

#include <memory>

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

private:
	struct Sums;

	std::shared_ptr<const ElfImage> image_;
	u64 first_ = 0;
	size_t count_ = 0; // instructions of the image's executable range
	ExecutedCode active_;
	std::unique_ptr<Sums> sums_; // made at the first run added: the line table is read then
};

} // namespace vb
