#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace vb {

namespace {

// What a path stands for: the file it names, or (for a file not there yet) where it would be.
struct Identity {
	bool exists = false;
	bool regular = false;
	dev_t dev = 0;
	ino_t ino = 0;
	std::filesystem::path where;

	bool same(const Identity &O) const
	{
		if (exists != O.exists) {
			return false;
		}
		return exists ? dev == O.dev && ino == O.ino : where == O.where;
	}
};

Identity identity(const std::string &Path)
{
	Identity Id;
	struct stat St {};
	if (::stat(Path.c_str(), &St) == 0) {
		Id.exists = true;
		Id.regular = S_ISREG(St.st_mode);
		Id.dev = St.st_dev;
		Id.ino = St.st_ino;
	} else {
		std::error_code Ec;
		Id.where = std::filesystem::weakly_canonical(std::filesystem::absolute(Path, Ec), Ec);
	}
	return Id;
}

} // namespace

std::string printable(const std::string &Name)
{
	constexpr size_t kMost = 200;
	std::string Text;
	for (const char C : Name.substr(0, kMost)) {
		const auto B = static_cast<unsigned char>(C);
		if (B < 0x20 || B == 0x7F) {
			static constexpr char kHex[] = "0123456789ABCDEF";
			Text += std::string("\\x") + kHex[B >> 4] + kHex[B & 0xF];
		} else {
			Text += C;
		}
	}
	return Name.size() > kMost ? Text + "..." : Text;
}

void check_outputs(const std::vector<OutputFile> &Outputs, const std::vector<std::pair<std::string, std::string>> &Inputs)
{
	std::vector<std::pair<std::string, Identity>> Seen;
	for (const auto &[What, Path] : Inputs) {
		if (!Path.empty()) {
			Seen.emplace_back(What, identity(Path));
		}
	}
	for (const OutputFile &F : Outputs) {
		if (F.path.empty()) {
			continue;
		}
		const Identity Id = identity(F.path);
		if (Id.exists && !Id.regular) {
			continue; // a device or a pipe
		}
		for (const auto &[What, Other] : Seen) {
			if (Id.same(Other)) {
				throw OutputError{std::string(F.option) + " and " + What + " are the same file '" + printable(F.path) + "'"};
			}
		}
		Seen.emplace_back(F.option, Id);
	}
}

bool write_output(const OutputFile &File, std::FILE *Err, const char *Tool, const std::function<void(std::FILE *)> &Write)
{
	auto fail = [&](int Error) {
		std::fprintf(Err, "%s: cannot write %s file '%s': %s\n", Tool, File.option, printable(File.path).c_str(),
			     std::strerror(Error));
		return false;
	};
	struct stat St {};
	const bool Exists = ::stat(File.path.c_str(), &St) == 0;
	if (Exists && !S_ISREG(St.st_mode)) {
		std::FILE *F = std::fopen(File.path.c_str(), "w");
		if (F == nullptr) {
			return fail(errno);
		}
		Write(F);
		const bool Ok = std::ferror(F) == 0;
		return std::fclose(F) == 0 && Ok ? true : fail(errno != 0 ? errno : EIO);
	}
	std::string Temp = File.path + ".tmp-XXXXXX";
	const int Fd = ::mkstemp(Temp.data());
	if (Fd < 0) {
		return fail(errno);
	}
	// The mode a new file would get, or the one the file has.
	const mode_t Mask = ::umask(0);
	::umask(Mask);
	static_cast<void>(::fchmod(Fd, Exists ? (St.st_mode & 07777) : (0666 & ~Mask)));
	std::FILE *F = ::fdopen(Fd, "w");
	if (F == nullptr) {
		const int Error = errno;
		::close(Fd);
		::unlink(Temp.c_str());
		return fail(Error);
	}
	errno = 0;
	Write(F);
	bool Ok = std::ferror(F) == 0;
	Ok = std::fclose(F) == 0 && Ok;
	Ok = Ok && std::rename(Temp.c_str(), File.path.c_str()) == 0;
	if (!Ok) {
		const int Error = errno != 0 ? errno : EIO;
		::unlink(Temp.c_str());
		return fail(Error);
	}
	return true;
}

} // namespace vb
