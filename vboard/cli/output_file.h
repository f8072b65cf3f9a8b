// Report files of the command lines: no two outputs are one file, no output is one of the
// inputs or a file the program's standard streams go to, and a report is never left half
// written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vb {

struct OutputFile {
	const char *option; // the option that names it, for messages
	std::string path;   // empty: not asked for
};

// Two names of one file, said as "--junit and --json name the same file 'r.xml'".
struct OutputError {
	std::string what;
};

// Refuses (OutputError) two outputs that are one file, an output that is one of Inputs (what
// it is, its path; an empty path is none), and an output that is the regular file one of
// Streams writes to (what it is, the stream). Files are compared by identity (device and
// inode), so a hard link or a symbolic link is caught; devices such as /dev/null and pipes
// may serve several outputs.
void check_outputs(const std::vector<OutputFile> &Outputs, const std::vector<std::pair<std::string, std::string>> &Inputs,
		   const std::vector<std::pair<std::string, std::FILE *>> &Streams = {});

// A file written whole or not at all. The bytes go to a hidden file beside the named one
// (".NAME.XXXXXX"), which takes its place only when commit() succeeds; until then the file of
// that name keeps what it held, whatever happens to the program (a refusal, a failure, a
// signal, a kill). The hidden file is removed unless committed, by the destructor or, for a
// signal that ends the program, by remove_staged_files(); only a kill leaves it. It keeps the mode of the file it replaces, follows a symbolic link to the
// file it names, and writes a device or a pipe (/dev/null, a FIFO) directly.
class StagedFile {
public:
	StagedFile() = default;
	// Creates the hidden file; throws std::runtime_error saying why it cannot.
	explicit StagedFile(const std::string &Path);
	StagedFile(StagedFile &&Other) noexcept;
	StagedFile &operator=(StagedFile &&Other) noexcept;
	StagedFile(const StagedFile &) = delete;
	StagedFile &operator=(const StagedFile &) = delete;
	// Removes the hidden file unless it was committed.
	~StagedFile();

	explicit operator bool() const { return file_ != nullptr; }
	std::FILE *get() const { return file_; }
	// Flushes and closes the file and moves it into place. Empty when that worked, else why not.
	std::string commit();
	// Gives the file up: commit() removes it and says Why.
	void fail(std::string Why) { failed_ = std::move(Why); }

private:
	void discard();

	std::FILE *file_ = nullptr;
	std::string path_; // where the file goes
	std::string temp_; // where it is written meanwhile; empty when written directly
	char *tracked_ = nullptr; // temp_ as remove_staged_files() sees it
	std::string failed_;      // why it was given up, if it was
};

// Why Path cannot be written as a StagedFile would write it, or empty when it can: checked
// before any work, so that a run's results are never lost to an output that was never
// writable. Nothing is left behind (a hidden file is made and removed); a device or a pipe is
// only checked for write permission, never opened.
std::string unwritable(const std::string &Path);

// Removes the hidden file of every StagedFile not yet committed, for a signal handler that is
// about to end the program: it calls nothing but unlink, and never frees or takes a lock.
void remove_staged_files();

// "TOOL: cannot write OPTION file 'PATH': WHY" on Err.
void say_unwritable(std::FILE *Err, const char *Tool, const OutputFile &File, const std::string &Why);

// Writes File whole through Write (a StagedFile). False, with a message on Err, when it cannot.
bool write_output(const OutputFile &File, std::FILE *Err, const char *Tool, const std::function<void(std::FILE *)> &Write);

} // namespace vb
