// The board image as a firmware of the virtual board's front ends (qmb512-vboard --image, the
// fault campaign): its test names from the image's own table, its entry running the image
// engine on whichever board runs it.
#pragma once

#include <memory>

#include "cli/cli.h"
#include "engines/image/elf_image.h"
#include "gdb/target.h"

namespace vb {

// Tries Image on a board of its own first, so that an image the engine cannot run (it does not
// fit the on-chip memory, lacks a function the engine needs or its test table) throws
// ImageError here, before anything runs. With Debugger, the core halts for it.
Firmware image_firmware(std::shared_ptr<const ElfImage> Image, gdb::Debugger *Debugger = nullptr);

} // namespace vb
