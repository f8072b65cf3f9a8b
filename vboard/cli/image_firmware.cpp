#include "cli/image_firmware.h"

#include <utility>

#include "code_coverage/image_recording.h"
#include "core/board.h"
#include "engines/image/image_engine.h"

namespace vb {

Firmware image_firmware(std::shared_ptr<const ElfImage> Image, gdb::Debugger *Debugger)
{
	{
		Board Tried;
		ImageEngine::check(Tried, *Image);
	}
	std::vector<std::string> Names = ImageEngine::test_names(*Image);
	auto Recording = std::make_shared<ImageRecording>(Image);
	return Firmware{[Image = std::move(Image), Recording, Debugger](Board &B) {
				ImageEngine Engine(B, *Image);
				if (ExecutedCode *Code = Recording->active()) {
					Engine.record_code(*Code);
				}
				if (Debugger != nullptr) {
					Engine.debug_with(*Debugger);
				}
				Engine.run();
			},
			std::move(Names), Recording};
}

} // namespace vb
