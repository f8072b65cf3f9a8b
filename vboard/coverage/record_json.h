// coverage.json, and a worker's result on its way to the parent: written by this tool, read
// back by it (merge, workers). Reading throws JsonError or std::runtime_error on what it
// cannot use.
#pragma once

#include <cstdio>
#include <string>

#include "coverage/coverage_data.h"

namespace vb::coverage {

std::string result_json(const RunResult &R);
bool result_from_json(const std::string &Text, RunResult &R);

void write_coverage_json(std::FILE *Out, const Coverage &C);
Coverage read_coverage_json(const std::string &Text);

} // namespace vb::coverage
