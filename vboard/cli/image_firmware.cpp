#include "cli/image_firmware.h"

#include <utility>

#include "core/board.h"
#include "engines/image/image_engine.h"

namespace vb {

Firmware image_firmware(std::shared_ptr<const ElfImage> Image, gdb::Debugger *Debugger)
{
	{
		Board Tried;
		const ImageEngine Engine(Tried, *Image);
	}
	std::vector<std::string> Names = ImageEngine::test_names(*Image);
	return Firmware{[Image = std::move(Image), Debugger](Board &B) {
				ImageEngine Engine(B, *Image);
				if (Debugger != nullptr) {
					Engine.debug_with(*Debugger);
				}
				Engine.run();
			},
			std::move(Names)};
}

} // namespace vb
