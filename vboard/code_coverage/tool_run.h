// The programs the code coverage reports need (the compiler's profile tools, genhtml), found
// when the build was configured and run by their full paths, never through a shell.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vb {

// The full path of a program the build found, or empty when it found none.
const std::string &llvm_profdata_program();
const std::string &llvm_cov_program();
const std::string &genhtml_program();

// Runs Argv (its first item the program's full path) and waits for it; gives its standard
// output. Throws std::runtime_error with the program's last lines of standard error when it
// cannot be started or does not exit with status 0.
std::string run_tool(const std::vector<std::string> &Argv);

} // namespace vb
