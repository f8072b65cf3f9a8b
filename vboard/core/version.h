// The version of the virtual board's programs, as --version prints it and the reports carry it.
#pragma once

namespace vb {

const char *version();

} // namespace vb
