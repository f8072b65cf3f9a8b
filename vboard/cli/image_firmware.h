// The board image as a firmware of the virtual board's front ends (qmb512-vboard --image, the
// fault campaign): its test names from the image's own table, its entry running the image
// engine on whichever board runs it.
#pragma once

#include <string>

#include "cli/cli.h"

namespace vb {

// Reads the image at Path; throws ImageError when it is no board image the engine can run.
Firmware image_firmware(const std::string &Path);

} // namespace vb
