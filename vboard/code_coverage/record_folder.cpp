#include "code_coverage/record_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vb {

RecordFolder::RecordFolder()
{
	std::error_code Ec;
	std::string Pattern = (std::filesystem::temp_directory_path(Ec) / "qmb512-code-XXXXXX").string();
	if (Ec || ::mkdtemp(Pattern.data()) == nullptr) {
		throw std::runtime_error("cannot make a temporary folder for the code coverage records: " +
					 (Ec ? Ec.message() : std::string(std::strerror(errno))));
	}
	path_ = Pattern;
}

RecordFolder::~RecordFolder()
{
	std::error_code Ec;
	std::filesystem::remove_all(path_, Ec);
}

} // namespace vb
