// A report or trace file written whole or not at all. The bytes go to a temporary file beside
// the named one, which takes its place only when commit() succeeds; until then the file of
// that name keeps what it held, whatever happens to the run (a refusal, a failure, a signal,
// a kill). A path that names a device or a pipe (/dev/null, a FIFO) is written directly.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vb {

class OutputFile {
public:
	OutputFile() = default;
	// Creates the temporary file; throws std::runtime_error saying why it cannot.
	explicit OutputFile(const std::string &Path);
	OutputFile(OutputFile &&Other) noexcept;
	OutputFile &operator=(OutputFile &&Other) noexcept;
	OutputFile(const OutputFile &) = delete;
	OutputFile &operator=(const OutputFile &) = delete;
	// Removes the temporary file unless it was committed.
	~OutputFile();

	explicit operator bool() const { return file_ != nullptr; }
	std::FILE *get() const { return file_; }
	// Flushes and closes the file and moves it into place. Empty when that worked, else why not.
	std::string commit();

private:
	void discard();

	std::FILE *file_ = nullptr;
	std::string path_; // where the file goes
	std::string temp_; // where it is written meanwhile; empty when written directly
};

} // namespace vb
