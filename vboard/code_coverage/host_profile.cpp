#include "code_coverage/host_profile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "code_coverage/lcov.h"
#include "code_coverage/record_folder.h"
#include "code_coverage/tool_run.h"

// The profile runtime that clang links into an instrumented program; absent (null) otherwise.
extern "C" {
char *__llvm_profile_begin_counters(void) __attribute__((weak));
char *__llvm_profile_end_counters(void) __attribute__((weak));
uint64_t __llvm_profile_get_size_for_buffer(void) __attribute__((weak));
int __llvm_profile_write_buffer(char *Buffer) __attribute__((weak));
}

namespace vb {

namespace {

[[noreturn]] void fail(const std::string &What) { throw std::runtime_error(What + ": " + std::strerror(errno)); }

// The pages that hold the counters, and where in them the counters lie.
struct CounterPages {
	uintptr_t first = 0, end = 0;
	size_t offset = 0, bytes = 0;

	CounterPages()
	{
		const auto Page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
		const auto Begin = reinterpret_cast<uintptr_t>(__llvm_profile_begin_counters());
		const auto End = reinterpret_cast<uintptr_t>(__llvm_profile_end_counters());
		first = Begin & ~(Page - 1);
		end = (End + Page - 1) & ~(Page - 1);
		offset = Begin - first;
		bytes = End - Begin;
	}
	size_t size() const { return end - first; }
};

class HostProfile final : public CodeRecording {
public:
	void record_into(const std::string &File) override
	{
		const CounterPages P;
		const int Fd = ::open(File.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (Fd < 0) {
			fail("cannot make the code coverage record " + File);
		}
		// The pages as they are (counters and whatever data shares their first and last page),
		// then the file mapped in their place: every count from now on goes to the file.
		const auto *Bytes = reinterpret_cast<const char *>(P.first);
		for (size_t Done = 0; Done < P.size();) {
			const ssize_t N = ::write(Fd, Bytes + Done, P.size() - Done);
			if (N < 0 && errno == EINTR) {
				continue;
			}
			if (N <= 0) {
				::close(Fd);
				fail("cannot write the code coverage record " + File);
			}
			Done += static_cast<size_t>(N);
		}
		void *At = ::mmap(reinterpret_cast<void *>(P.first), P.size(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, Fd, 0);
		::close(Fd);
		if (At == MAP_FAILED) {
			fail("cannot map the code coverage record " + File);
		}
	}

	bool add_run(const std::string &File) override
	{
		const CounterPages P;
		std::ifstream In(File, std::ios::binary);
		std::vector<char> Pages(P.size());
		if (!In.read(Pages.data(), static_cast<std::streamsize>(Pages.size())) || In.peek() != std::ifstream::traits_type::eof()) {
			return false;
		}
		sum_.resize(P.bytes / sizeof(u64));
		for (size_t i = 0; i < sum_.size(); ++i) {
			u64 Count = 0;
			std::memcpy(&Count, Pages.data() + P.offset + i * sizeof Count, sizeof Count);
			sum_[i] += Count;
		}
		return true;
	}

	LineCoverage lines() override
	{
		LineCoverage C;
		try {
			for (auto &[Path, F] : read_lcov(export_as(false)).files) {
				if (firmware_source(Path)) {
					C.files.emplace(Path, std::move(F));
				}
			}
		} catch (const LcovError &E) {
			throw std::runtime_error("llvm-cov's tracefile, line " + std::to_string(E.line) + ": " + E.what);
		}
		return C;
	}

	// llvm-cov's export of the runs added, of this very program: an LCOV tracefile, or (Json)
	// the files' region segments alone.
	std::string export_as(bool Json) const
	{
		const std::vector<char> Raw = raw_profile();
		const RecordFolder Dir;
		const std::string Profraw = Dir.file(0) + ".profraw";
		const std::string Profdata = Dir.file(0) + ".profdata";
		if (!std::ofstream(Profraw, std::ios::binary).write(Raw.data(), static_cast<std::streamsize>(Raw.size()))) {
			fail("cannot write the profile " + Profraw);
		}
		run_tool({llvm_profdata_program(), "merge", "-sparse", "-o", Profdata, Profraw});
		const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
		if (!Json) {
			return run_tool({llvm_cov_program(), "export", "-format=lcov", "-instr-profile", Profdata, Self});
		}
		return run_tool({llvm_cov_program(), "export", "-format=text", "-skip-expansions", "-skip-functions", "-instr-profile", Profdata, Self});
	}

private:
	// The runtime's raw profile of this program, with the runs' summed counters in place of
	// its own, which are put back after.
	std::vector<char> raw_profile() const
	{
		const CounterPages P;
		std::vector<u64> Sum = sum_;
		Sum.resize(P.bytes / sizeof(u64));
		char *Counters = __llvm_profile_begin_counters();
		std::vector<char> Own(Counters, Counters + P.bytes);
		std::memcpy(Counters, Sum.data(), P.bytes);
		std::vector<char> Raw(__llvm_profile_get_size_for_buffer());
		const int Failed = __llvm_profile_write_buffer(Raw.data());
		std::memcpy(Counters, Own.data(), P.bytes);
		if (Failed != 0) {
			throw std::runtime_error("the profile runtime cannot write its profile");
		}
		return Raw;
	}

	std::vector<u64> sum_; // the counters of every run added
};

} // namespace

std::string host_regions_json(CodeRecording &Host) { return dynamic_cast<HostProfile &>(Host).export_as(true); }

std::shared_ptr<CodeRecording> host_code_recording()
{
	if (__llvm_profile_begin_counters == nullptr || __llvm_profile_write_buffer == nullptr ||
	    __llvm_profile_begin_counters() == __llvm_profile_end_counters()) {
		return nullptr;
	}
	return std::make_shared<HostProfile>();
}

} // namespace vb
