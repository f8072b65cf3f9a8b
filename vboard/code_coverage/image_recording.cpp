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
	struct Branch {
		size_t insn;
		u32 line;  // index
		u32 block; // its place among the branches of its line
		u64 ran = 0, taken = 0, not_taken = 0;
	};
	std::vector<Branch> branches;
	std::vector<u64> function_runs; // by function
	std::vector<u8> seen;           // every run's flags together
};

namespace {

constexpr u8 kRanAtAll = ExecutedCode::kRan | ExecutedCode::kRanAtStart;

// What runs whose flags are Flags tell of each line of Table, for comparing the engines.
ImageRecording::Reach reach_of(const ImageLines &Table, const ElfImage &Image, const std::vector<u8> &Flags)
{
	const size_t Lines = Table.lines.size();
	std::vector<bool> FromMain(Lines), Effect(Lines), Decision(Lines, true);
	std::vector<bool> InCopyThatRan(Lines), RanInCopy(Lines), IdleInCopy(Lines), InOtherCopy(Lines);
	std::vector<bool> CopyRan(Table.function_of_copy.size()), FunctionRan(Table.functions_copied);
	for (size_t i = 0; i < Flags.size(); ++i) {
		if ((Flags[i] & kRanAtAll) != 0 && Table.copy_of[i] != ImageLines::kNone) {
			CopyRan[Table.copy_of[i]] = true;
			FunctionRan[Table.function_of_copy[Table.copy_of[i]]] = true;
		}
	}
	std::set<u32> UnderWay;
	for (size_t i = 0; i < Flags.size(); ++i) {
		u32 Insn = 0;
		const bool Read = Image.read(Table.first + 4 * i, &Insn, sizeof Insn);
		const bool Ran = (Flags[i] & kRanAtAll) != 0;
		const u32 Copy = Table.copy_of[i];
		for (const u32 L : Table.lines_of[i]) {
			FromMain[L] = FromMain[L] || (Flags[i] & ExecutedCode::kRan) != 0;
			Effect[L] = Effect[L] || ((Flags[i] & ExecutedCode::kRan) != 0 && Read && a64::has_effect(Insn));
			Decision[L] = Decision[L] && Read && a64::is_decision(Insn);
			if (Copy != ImageLines::kNone && CopyRan[Copy]) {
				InCopyThatRan[L] = true;
				(Ran ? RanInCopy : IdleInCopy)[L] = true;
			} else if (Copy != ImageLines::kNone && FunctionRan[Table.function_of_copy[Copy]]) {
				InOtherCopy[L] = true;
			}
		}
		if ((Flags[i] & ExecutedCode::kUnderWay) != 0) {
			UnderWay.insert(Table.lines_of[i].begin(), Table.lines_of[i].end());
		}
	}
	ImageRecording::Reach R;
	for (size_t l = 0; l < Lines; ++l) {
		const auto &Key = Table.lines[l];
		if (FromMain[l]) {
			R.from_main.insert(Key);
		}
		if (InCopyThatRan[l] || !InOtherCopy[l]) {
			R.comparable.insert(Key);
		}
		if (RanInCopy[l] && IdleInCopy[l]) {
			R.mixed.insert(Key);
		}
		if (FromMain[l] && !Effect[l]) {
			R.without_effect.insert(Key);
		}
		if (Decision[l]) {
			R.decisions.insert(Key);
		}
	}
	for (const u32 L : UnderWay) {
		const auto &[File, Line] = Table.lines[L];
		u32 Next = ~0U;
		for (const ImageLines::Function &F : Table.functions) {
			Next = F.file == File && F.line > Line ? std::min(Next, F.line) : Next;
		}
		R.under_way.push_back(ImageRecording::Reach::Rest{File, Line, Next});
	}
	return R;
}

} // namespace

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
	Sums &S = sums();
	std::vector<bool> Hit(S.table.lines.size());
	for (size_t i = 0; i < count_; ++i) {
		for (const u32 L : S.table.lines_of[i]) {
			Hit[L] = Hit[L] || (Flags[i] & kRanAtAll) != 0;
		}
		S.seen[i] |= Flags[i];
	}
	for (size_t l = 0; l < Hit.size(); ++l) {
		S.line_runs[l] += Hit[l] ? 1 : 0;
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

ImageRecording::Reach ImageRecording::reach() { return reach_of(sums().table, *image_, sums().seen); }

ImageRecording::Sums &ImageRecording::sums()
{
	if (sums_) {
		return *sums_;
	}
	auto S = std::make_unique<Sums>();
	S->table = read_image_lines(image_->path(), first_, count_);
	S->line_runs.assign(S->table.lines.size(), 0);
	S->function_runs.assign(S->table.functions.size(), 0);
	S->seen.assign(count_, 0);
	// A branch belongs to the line the line table gives it (the first of its lines).
	std::map<u32, u32> PerLine; // branches so far on each line
	for (size_t i = 0; i < count_; ++i) {
		u32 Insn = 0;
		const u64 Pc = first_ + 4 * i;
		if (!S->table.lines_of[i].empty() && image_->read(Pc, &Insn, sizeof Insn) && a64::conditional_target(Insn, Pc)) {
			const u32 Line = S->table.lines_of[i].front();
			S->branches.push_back(Sums::Branch{i, Line, PerLine[Line]++});
		}
	}
	sums_ = std::move(S);
	return *sums_;
}

LineCoverage ImageRecording::lines()
{
	const Sums &S = sums();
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
