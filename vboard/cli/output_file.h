// Report files of a command line: no two outputs are one file, no output is one of the inputs,
// and a report is never left half written.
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

struct OutputError {
	std::string what;
};

// Name with its control bytes as \xHH and at most 200 bytes of it, for messages.
std::string printable(const std::string &Name);

// Refuses (OutputError) two outputs that are one file, and an output that is one of Inputs
// (what it is, its path; an empty path is none). Files are compared by identity, so a hard
// link or a symbolic link is caught; devices such as /dev/null may serve several outputs.
void check_outputs(const std::vector<OutputFile> &Outputs, const std::vector<std::pair<std::string, std::string>> &Inputs);

// Writes the file through Write into a temporary file beside it and renames that into place
// once it is complete, so that a failed or killed writer leaves the file as it was; a device
// or a pipe is written directly. False, with a message on Err, when it cannot be written.
bool write_output(const OutputFile &File, std::FILE *Err, const char *Tool, const std::function<void(std::FILE *)> &Write);

} // namespace vb
