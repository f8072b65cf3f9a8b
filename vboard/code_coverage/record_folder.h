// A folder of its own in the system's temporary folder for the code coverage records of runs
// (CodeRecording::record_into), removed with everything in it when it goes.
#pragma once

#include <string>

namespace vb {

class RecordFolder {
public:
	// Throws std::runtime_error when the folder cannot be made.
	RecordFolder();
	~RecordFolder();
	RecordFolder(const RecordFolder &) = delete;
	RecordFolder &operator=(const RecordFolder &) = delete;

	// The record file of run N.
	std::string file(size_t N) const { return path_ + "/run-" + std::to_string(N); }

private:
	std::string path_;
};

} // namespace vb
