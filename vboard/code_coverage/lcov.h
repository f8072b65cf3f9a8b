// LCOV tracefiles: what genhtml, lcov and most coverage services read.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "code_coverage/line_coverage.h"

namespace vb {

// Writes C as one tracefile, files and lines in order; TestName (letters, digits and '_'
// only, as the format allows) heads it when not empty.
void write_lcov(std::FILE *Out, const LineCoverage &C, const std::string &TestName = "");

struct LcovError {
	size_t line; // from 1
	std::string what;
};

// Reads a tracefile (the records above; others, checksums and test names are skipped); the
// same file twice in it adds up. Throws LcovError.
LineCoverage read_lcov(std::string_view Text);

} // namespace vb
