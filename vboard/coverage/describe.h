// From a campaign and its faults to the records the outputs show.
#pragma once

#include "coverage/coverage_data.h"
#include "coverage/faults.h"
#include "engines/image/elf_image.h"

namespace vb::coverage {

// The campaign's families, its size and its digest; no records yet.
Coverage describe(const Campaign &C, const std::vector<Fault> &Faults);

// Names a board image by what it loads and where it starts, whatever its file is called.
std::string image_digest(const ElfImage &Image);

// A fault's record: its values, its scenario, what the run gave, and the known escape or the
// known loss that accepts it if it escaped or lost the flash's data.
FaultRecord record_of(const Campaign &C, const Fault &F, const RunResult &R);

} // namespace vb::coverage
