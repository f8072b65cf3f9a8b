/*
 * Writes a file by way of a temporary in the same directory, which a rename then puts in place in
 * one step. The constructor chooses the mode: an existing path that is not a regular file is
 * opened directly and temp_ stays empty, else temp_ names the file that discard() must still
 * unlink. commit() gives up the stream, so it may be called once, and only while get() is not
 * null.
 */
#include "report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace vb {

namespace {

std::string why(const std::string &What) { return What + ": " + std::strerror(errno); }

// The permissions a new file gets, as creating it in place would have given it.
mode_t new_file_mode()
{
	// The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
	// 0644.
	const mode_t Mask = ::umask(0);
	::umask(Mask);
	return 0666 & ~Mask;
}

} // namespace

OutputFile::OutputFile(const std::string &Path) : path_(Path)
{
	struct stat Found;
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
	// mkstemp fills in the X's within this string, so it must be writable. The target's own
	// directory keeps the rename on one file system.
	std::string Temp = (Dir / ("." + Target.filename().string() + ".XXXXXX")).string();
	const int Fd = ::mkstemp(Temp.data());
	if (Fd < 0) {
		throw std::runtime_error(why("cannot create a file in '" + Dir.string() + "'"));
	}
	temp_ = Temp;
	// mkstemp creates the file readable by its owner only, so the mode has to be set here.
	if (::fchmod(Fd, Exists ? Found.st_mode & 07777 : new_file_mode()) != 0 || (file_ = ::fdopen(Fd, "w")) == nullptr) {
		// Saved first, because close and unlink may change errno. The destructor does not run when
		// a constructor throws, hence the explicit discard().
		const std::string Why = std::strerror(errno);
		::close(Fd);
		discard();
		throw std::runtime_error(Why);
	}
}

OutputFile::OutputFile(OutputFile &&Other) noexcept
	: file_(std::exchange(Other.file_, nullptr)), path_(std::move(Other.path_)), temp_(std::exchange(Other.temp_, {}))
{
}

OutputFile &OutputFile::operator=(OutputFile &&Other) noexcept
{
	if (this != &Other) {
		discard();
		file_ = std::exchange(Other.file_, nullptr);
		path_ = std::move(Other.path_);
		temp_ = std::exchange(Other.temp_, {});
	}
	return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard()
{
	if (file_ != nullptr) {
		std::fclose(file_);
		file_ = nullptr;
	}
	if (!temp_.empty()) {
		::unlink(temp_.c_str());
		temp_.clear();
	}
}

std::string OutputFile::commit()
{
	// Taking the stream out of file_ keeps discard() below from closing it a second time.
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
	// After the rename the temporary name is gone; on an error temp_ stays set, so discard()
	// removes the file.
	if (Error.empty()) {
		temp_.clear();
	}
	discard();
	return Error;
}

} // namespace vb
