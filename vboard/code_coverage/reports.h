// The reports of the firmware's code coverage over runs: an LCOV tracefile, Cobertura XML and
// an HTML report, side by side in one folder.
#pragma once

#include <cstdio>
#include <string>

#include "code_coverage/line_coverage.h"

namespace vb {

// The tracefile's name in the folder.
inline constexpr const char *kCodeTracefile = "code-coverage.info";

// Writes Dir/code-coverage.info, Dir/code-coverage.xml and the HTML report in
// Dir/code-coverage/ (index.html; made by genhtml, titled Title), each whole or not at all;
// false, with a line on Err for each that could not be written. Tool names the program in
// messages and in the XML's origin.
bool write_code_reports(const std::string &Dir, const LineCoverage &C, const std::string &Title, std::FILE *Err, const char *Tool);

} // namespace vb
