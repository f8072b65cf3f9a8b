#include "cli/image_firmware.h"

#include <memory>

#include "core/board.h"
#include "engines/image/image_engine.h"

namespace vb {

Firmware image_firmware(const std::string &Path)
{
	auto Image = std::make_shared<const ElfImage>(ElfImage::load(Path));
	ImageEngine::check(*Image);
	return Firmware{[Image] {
				// The board running is the one behind the seams.
				ImageEngine Engine(dynamic_cast<Board &>(seams()), *Image);
				Engine.run();
			},
			ImageEngine::test_names(*Image)};
}

} // namespace vb
