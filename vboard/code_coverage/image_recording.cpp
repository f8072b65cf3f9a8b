#include "code_coverage/image_recording.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "code_coverage/image_lines.h"
#include "engines/image/aarch64.h"

namespace vb {

// The runs added so far, by the image's lines, conditional branches and functions.
struct ImageRecording::Sums {
	ImageLines table;
	std::vector<u64> line_runs; // by line index
	std::vector<bool> line_from_main, line_in_copy_that_ran, line_ran_in_copy, line_idle_in_copy, line_effect_ran;
	std::vector<bool> line_decision; // every instruction of the line is a comparison or a branch
	std::vector<bool> line_in_other_copy; // in a copy that did not run of a function that ran in another
	std::set<u32> under_way; // lines where a run's calls were under way at its end
	struct Branch {
		size_t insn;
		u32 line;  // index
		u32 block; // its place among the branches of its line
		u64 ran = 0, taken = 0, not_taken = 0;
	};
	std::vector<Branch> branches;
	std::vector<u64> function_runs; // by function
};

ImageRecording::ImageRecording(std::shared_ptr<const ElfImage> Image) : image_(std::move(Image))
{
	u64 Last = 0;
	first_ = ~0ULL;
	for (const ElfImage::Segment &S : image_->segments()) {
		if (S.executable) {
			first_ = std::min(first_, S.addr);
			Last = std::max(Last, S.addr + S.mem_size - 1);
		}
	}
	count_ = first_ <= Last ? (Last - first_) / 4 + 1 : 0;
}

ImageRecording::~ImageRecording()
{
	if (active_.flags != nullptr) {
		::munmap(active_.flags, count_);
	}
}

void ImageRecording::record_into(const std::string &File)
{
	const int Fd = ::open(File.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (Fd < 0 || ::ftruncate(Fd, static_cast<off_t>(count_)) != 0) {
		const std::string Why = std::strerror(errno);
		if (Fd >= 0) {
			::close(Fd);
		}
		throw std::runtime_error("cannot make the code coverage record " + File + ": " + Why);
	}
	void *At = ::mmap(nullptr, count_, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
	::close(Fd);
	if (At == MAP_FAILED) {
		throw std::runtime_error("cannot map the code coverage record " + File + ": " + std::strerror(errno));
	}
	active_ = ExecutedCode{first_, static_cast<u8 *>(At), count_};
}

bool ImageRecording::add_run(const std::string &File)
{
	std::ifstream In(File, std::ios::binary);
	std::vector<u8> Flags(count_);
	if (!In.read(reinterpret_cast<char *>(Flags.data()), static_cast<std::streamsize>(count_)) ||
	    In.peek() != std::ifstream::traits_type::eof()) {
		return false;
	}
	if (!sums_) {
		lines(); // reads the line table
	}
	Sums &S = *sums_;
	constexpr u8 kRanAtAll = ExecutedCode::kRan | ExecutedCode::kRanAtStart;
	std::vector<bool> Hit(S.table.lines.size());
	for (size_t i = 0; i < count_; ++i) {
		u32 Insn = 0;
		const bool Effect = (Flags[i] & ExecutedCode::kRan) != 0 && image_->read(first_ + 4 * i, &Insn, sizeof Insn) && a64::has_effect(Insn);
		for (const u32 L : S.table.lines_of[i]) {
			Hit[L] = Hit[L] || (Flags[i] & kRanAtAll) != 0;
			S.line_from_main[L] = S.line_from_main[L] || (Flags[i] & ExecutedCode::kRan) != 0;
			S.line_effect_ran[L] = S.line_effect_ran[L] || Effect;
		}
	}
	for (size_t l = 0; l < Hit.size(); ++l) {
		S.line_runs[l] += Hit[l] ? 1 : 0;
	}
	std::vector<bool> CopyRan(S.table.function_of_copy.size()), FunctionRan(S.table.functions_copied);
	for (size_t i = 0; i < count_; ++i) {
		if ((Flags[i] & kRanAtAll) != 0 && S.table.copy_of[i] != ImageLines::kNone) {
			CopyRan[S.table.copy_of[i]] = true;
			FunctionRan[S.table.function_of_copy[S.table.copy_of[i]]] = true;
		}
	}
	for (size_t i = 0; i < count_; ++i) {
		const u32 Copy = S.table.copy_of[i];
		if (Copy != ImageLines::kNone && CopyRan[Copy]) {
			const bool Ran = (Flags[i] & kRanAtAll) != 0;
			for (const u32 L : S.table.lines_of[i]) {
				S.line_in_copy_that_ran[L] = true;
				(Ran ? S.line_ran_in_copy : S.line_idle_in_copy)[L] = true;
			}
		} else if (Copy != ImageLines::kNone && FunctionRan[S.table.function_of_copy[Copy]]) {
			for (const u32 L : S.table.lines_of[i]) {
				S.line_in_other_copy[L] = true;
			}
		}
		if ((Flags[i] & ExecutedCode::kUnderWay) != 0) {
			S.under_way.insert(S.table.lines_of[i].begin(), S.table.lines_of[i].end());
		}
	}
	for (Sums::Branch &B : S.branches) {
		const u8 F = Flags[B.insn];
		B.ran += (F & kRanAtAll) != 0 ? 1 : 0;
		B.taken += (F & ExecutedCode::kTaken) != 0 ? 1 : 0;
		B.not_taken += (F & ExecutedCode::kNotTaken) != 0 ? 1 : 0;
	}
	for (size_t f = 0; f < S.table.functions.size(); ++f) {
		const u64 I = (S.table.functions[f].entry - first_) / 4;
		S.function_runs[f] += I < count_ && (Flags[I] & kRanAtAll) != 0 ? 1 : 0;
	}
	return true;
}

ImageRecording::Reach ImageRecording::reach()
{
	lines();
	Reach R;
	for (size_t l = 0; l < sums_->table.lines.size(); ++l) {
		if (sums_->line_from_main[l]) {
			R.from_main.insert(sums_->table.lines[l]);
		}
		if (sums_->line_in_copy_that_ran[l] || !sums_->line_in_other_copy[l]) {
			R.comparable.insert(sums_->table.lines[l]);
		}
		if (sums_->line_ran_in_copy[l] && sums_->line_idle_in_copy[l]) {
			R.mixed.insert(sums_->table.lines[l]);
		}
		if (sums_->line_from_main[l] && !sums_->line_effect_ran[l]) {
			R.without_effect.insert(sums_->table.lines[l]);
		}
		if (sums_->line_decision[l]) {
			R.decisions.insert(sums_->table.lines[l]);
		}
	}
	for (const u32 L : sums_->under_way) {
		const auto &[File, Line] = sums_->table.lines[L];
		u32 Next = ~0U;
		for (const ImageLines::Function &F : sums_->table.functions) {
			Next = F.file == File && F.line > Line ? std::min(Next, F.line) : Next;
		}
		R.under_way.push_back(Reach::Rest{File, Line, Next});
	}
	return R;
}

LineCoverage ImageRecording::lines()
{
	if (!sums_) {
		auto S = std::make_unique<Sums>();
		S->table = read_image_lines(image_->path(), first_, count_);
		S->line_runs.assign(S->table.lines.size(), 0);
		S->line_from_main.assign(S->table.lines.size(), false);
		S->line_in_copy_that_ran.assign(S->table.lines.size(), false);
		S->line_ran_in_copy.assign(S->table.lines.size(), false);
		S->line_idle_in_copy.assign(S->table.lines.size(), false);
		S->line_effect_ran.assign(S->table.lines.size(), false);
		S->function_runs.assign(S->table.functions.size(), 0);
		S->line_decision.assign(S->table.lines.size(), true);
		S->line_in_other_copy.assign(S->table.lines.size(), false);
		// A branch belongs to the line the line table gives it (the first of its lines).
		std::map<u32, u32> PerLine; // branches so far on each line
		for (size_t i = 0; i < count_; ++i) {
			u32 Insn = 0;
			const u64 Pc = first_ + 4 * i;
			const bool Read = image_->read(Pc, &Insn, sizeof Insn);
			for (const u32 L : S->table.lines_of[i]) {
				S->line_decision[L] = S->line_decision[L] && Read && a64::is_decision(Insn);
			}
			if (!S->table.lines_of[i].empty() && Read && a64::conditional_target(Insn, Pc)) {
				const u32 Line = S->table.lines_of[i].front();
				S->branches.push_back(Sums::Branch{i, Line, PerLine[Line]++});
			}
		}
		sums_ = std::move(S);
	}
	const Sums &S = *sums_;
	LineCoverage C;
	for (size_t l = 0; l < S.table.lines.size(); ++l) {
		const auto &[File, Line] = S.table.lines[l];
		C.files[File].lines[Line] = S.line_runs[l];
	}
	for (const Sums::Branch &B : S.branches) {
		const auto &[File, Line] = S.table.lines[B.line];
		auto &Branches = C.files[File].branches;
		Branches[{Line, B.block, 0}] = B.ran != 0 ? std::optional<u64>(B.taken) : std::nullopt;
		Branches[{Line, B.block, 1}] = B.ran != 0 ? std::optional<u64>(B.not_taken) : std::nullopt;
	}
	for (size_t f = 0; f < S.table.functions.size(); ++f) {
		const ImageLines::Function &Fn = S.table.functions[f];
		auto [It, New] = C.files[Fn.file].functions.emplace(Fn.name, std::pair<u32, u64>{Fn.line, S.function_runs[f]});
		if (!New) {
			It->second.second += S.function_runs[f]; // one name, several copies
		}
	}
	return C;
}

} // namespace vb
