// The host build's code coverage: clang's source-based coverage of the firmware's sources
// (the host-coverage preset instruments them, and only them). Its counters are one array in
// the program's data; recording moves that array's pages onto a file, and the sum of many
// runs' counters is turned into source lines by the compiler's own tools (llvm-profdata,
// llvm-cov) reading this very program.
#pragma once

#include <memory>
#include <string>

#include "code_coverage/recording.h"

namespace vb {

// Null when this program's firmware is not instrumented.
std::shared_ptr<CodeRecording> host_code_recording();

// llvm-cov's JSON export of the runs Host (made by host_code_recording) added: each file's
// segments of source regions with their counts, for checks finer than lines.
std::string host_regions_json(CodeRecording &Host);

} // namespace vb
