#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/text.h"

namespace vb {

namespace {

// What makes two names one file: device and inode of an existing file, else the path itself.
struct Identity {
	std::string who;
	std::string shown;
	bool exists = false;
	dev_t dev = 0;
	ino_t ino = 0;
	std::string where;

	bool same(const Identity &O) const { return exists == O.exists && (exists ? dev == O.dev && ino == O.ino : where == O.where); }
};

// False for a device or a pipe, which several streams may share.
bool identity(const std::string &Path, Identity &Id)
{
	struct stat St {};
	if (::stat(Path.c_str(), &St) == 0) {
		Id.exists = true;
		Id.dev = St.st_dev;
		Id.ino = St.st_ino;
		return S_ISREG(St.st_mode);
	}
	std::error_code Ec;
	const std::filesystem::path Full = std::filesystem::weakly_canonical(std::filesystem::absolute(Path, Ec), Ec);
	Id.where = Ec ? Path : Full.string();
	return true;
}

OutputError same_file(const std::string &A, const std::string &B, const std::string &Path)
{
	return OutputError{A + " and " + B + " name the same file " + quoted_path(Path)};
}

// The hidden files not yet committed, where a signal handler can reach them: each slot holds
// a copy of the path that nothing frees while the slot holds it. A program has a few outputs
// at a time; past the slots' number a hidden file is only left to its StagedFile.
constexpr size_t kStagedSlots = 32;
std::atomic<char *> g_staged[kStagedSlots];
static_assert(std::atomic<char *>::is_always_lock_free, "a signal handler reads the slots");

char *track(const std::string &Temp)
{
	char *Copy = ::strdup(Temp.c_str());
	for (std::atomic<char *> &Slot : g_staged) {
		char *Free = nullptr;
		if (Copy != nullptr && Slot.compare_exchange_strong(Free, Copy)) {
			return Copy;
		}
	}
	std::free(Copy);
	return nullptr;
}

void untrack(char *Copy)
{
	for (std::atomic<char *> &Slot : g_staged) {
		char *Expected = Copy;
		if (Copy != nullptr && Slot.compare_exchange_strong(Expected, nullptr)) {
			std::free(Copy);
			return;
		}
	}
}

// The permissions a new file gets, as creating it in place would have given it.
mode_t new_file_mode()
{
	const mode_t Mask = ::umask(0);
	::umask(Mask);
	return 0666 & ~Mask;
}

} // namespace

void check_outputs(const std::vector<OutputFile> &Outputs, const std::vector<std::pair<std::string, std::string>> &Inputs,
		   const std::vector<std::pair<std::string, std::FILE *>> &Streams)
{
	std::vector<Identity> Seen;
	for (const auto &[What, Path] : Inputs) {
		Identity Id{What, Path, false, 0, 0, {}};
		if (!Path.empty() && identity(Path, Id)) {
			Seen.push_back(Id);
		}
	}
	const size_t FirstOutput = Seen.size();
	for (const OutputFile &F : Outputs) {
		Identity Id{F.option, F.path, false, 0, 0, {}};
		if (F.path.empty() || !identity(F.path, Id)) {
			continue;
		}
		for (const Identity &Other : Seen) {
			if (Id.same(Other)) {
				throw same_file(Id.who, Other.who, F.path);
			}
		}
		Seen.push_back(Id);
	}
	for (const auto &[What, Stream] : Streams) {
		struct stat St {};
		if (::fstat(::fileno(Stream), &St) != 0 || !S_ISREG(St.st_mode)) {
			continue;
		}
		const Identity Id{What, "", true, St.st_dev, St.st_ino, {}};
		for (size_t i = FirstOutput; i < Seen.size(); ++i) {
			if (Id.same(Seen[i])) {
				throw same_file(Seen[i].who, What, Seen[i].shown);
			}
		}
	}
}

StagedFile::StagedFile(const std::string &Path) : path_(Path)
{
	struct stat Found {};
	const bool Exists = ::stat(Path.c_str(), &Found) == 0;
	if (Exists && !S_ISREG(Found.st_mode)) {
		file_ = std::fopen(Path.c_str(), "w");
		if (file_ == nullptr) {
			throw std::runtime_error(std::strerror(errno));
		}
		return;
	}
	// Through a symbolic link the file it names is replaced, as writing in place would.
	std::error_code Ec;
	const std::filesystem::path Real = Exists ? std::filesystem::canonical(Path, Ec) : std::filesystem::path(Path);
	path_ = Ec ? Path : Real.string();
	const std::filesystem::path Target(path_);
	const std::filesystem::path Dir = Target.has_parent_path() ? Target.parent_path() : ".";
	std::string Temp = (Dir / ("." + Target.filename().string() + ".XXXXXX")).string();
	const int Fd = ::mkstemp(Temp.data());
	if (Fd < 0) {
		throw std::runtime_error("cannot create a file in " + quoted_path(Dir.string()) + ": " + std::strerror(errno));
	}
	temp_ = Temp;
	tracked_ = track(Temp);
	if (::fchmod(Fd, Exists ? Found.st_mode & 07777 : new_file_mode()) != 0 || (file_ = ::fdopen(Fd, "w")) == nullptr) {
		const std::string Why = std::strerror(errno);
		::close(Fd);
		discard();
		throw std::runtime_error(Why);
	}
}

StagedFile::StagedFile(StagedFile &&Other) noexcept
	: file_(std::exchange(Other.file_, nullptr)), path_(std::move(Other.path_)), temp_(std::exchange(Other.temp_, {})),
	  tracked_(std::exchange(Other.tracked_, nullptr)), failed_(std::move(Other.failed_))
{
}

StagedFile &StagedFile::operator=(StagedFile &&Other) noexcept
{
	if (this != &Other) {
		discard();
		file_ = std::exchange(Other.file_, nullptr);
		path_ = std::move(Other.path_);
		temp_ = std::exchange(Other.temp_, {});
		tracked_ = std::exchange(Other.tracked_, nullptr);
		failed_ = std::move(Other.failed_);
	}
	return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard()
{
	if (file_ != nullptr) {
		std::fclose(file_);
		file_ = nullptr;
	}
	if (!temp_.empty()) {
		::unlink(temp_.c_str());
		temp_.clear();
	}
	untrack(std::exchange(tracked_, nullptr));
}

std::string StagedFile::commit()
{
	if (!failed_.empty()) {
		discard();
		return failed_;
	}
	std::FILE *F = std::exchange(file_, nullptr);
	const bool Flushed = std::fflush(F) == 0;
	std::string Error = Flushed ? std::string() : std::strerror(errno);
	if (Flushed && std::ferror(F) != 0) {
		Error = "a write failed";
	}
	if (std::fclose(F) != 0 && Error.empty()) {
		Error = std::strerror(errno);
	}
	if (Error.empty() && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
		Error = std::strerror(errno);
	}
	if (Error.empty()) {
		temp_.clear();
	}
	discard();
	return Error;
}

void remove_staged_files()
{
	for (const std::atomic<char *> &Slot : g_staged) {
		if (const char *Temp = Slot.load()) {
			::unlink(Temp);
		}
	}
}

std::string unwritable(const std::string &Path)
{
	struct stat Found {};
	if (::stat(Path.c_str(), &Found) == 0 && !S_ISREG(Found.st_mode)) {
		if (S_ISDIR(Found.st_mode)) {
			return "it is a folder";
		}
		return ::access(Path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
	}
	try {
		StagedFile Probe(Path); // removed again at once
	} catch (const std::runtime_error &E) {
		return E.what();
	}
	return {};
}

void say_unwritable(std::FILE *Err, const char *Tool, const OutputFile &File, const std::string &Why)
{
	std::fprintf(Err, "%s: cannot write %s file %s: %s\n", Tool, File.option, quoted_path(File.path).c_str(), Why.c_str());
}

bool write_output(const OutputFile &File, std::FILE *Err, const char *Tool, const std::function<void(std::FILE *)> &Write)
{
	std::string Why;
	try {
		StagedFile F(File.path);
		Write(F.get());
		Why = F.commit();
	} catch (const std::runtime_error &E) {
		Why = E.what();
	}
	if (!Why.empty()) {
		say_unwritable(Err, Tool, File, Why);
	}
	return Why.empty();
}

} // namespace vb
