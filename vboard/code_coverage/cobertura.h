// Cobertura XML, valid against coverage-04.dtd (which it does not name, so that no reader fetches
// it): what GitLab's and Jenkins' coverage views read. A package per folder, a class per source
// file named relative to the project root, a method per function.
#pragma once

#include <cstdio>

#include "code_coverage/line_coverage.h"

namespace vb {

// Timestamp: seconds since 1970 (the report's origin, SOURCE_DATE_EPOCH when set).
void write_cobertura(std::FILE *Out, const LineCoverage &C, s64 Timestamp);

} // namespace vb
