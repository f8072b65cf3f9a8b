// The board image the image tests run (build/target/qmb512-boardtest.elf), loaded once, and a
// fixture that skips a test without it (or fails it where QMB_REQUIRE_IMAGE is set, as in CI).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engines/image/elf_image.h"

namespace qt {

// Null when the image has not been built.
inline const vb::ElfImage *board_image()
{
	static const std::optional<vb::ElfImage> Image = []() -> std::optional<vb::ElfImage> {
		try {
			return vb::ElfImage::load(QMB_TARGET_IMAGE);
		} catch (const vb::ImageError &) {
			return std::nullopt;
		}
	}();
	return Image ? &*Image : nullptr;
}

class BoardImageTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (board_image() == nullptr) {
			if (std::getenv("QMB_REQUIRE_IMAGE") != nullptr) {
				FAIL() << "no board image at " << QMB_TARGET_IMAGE;
			}
			GTEST_SKIP() << "no board image at " << QMB_TARGET_IMAGE << " (build the target preset)";
		}
	}
};

} // namespace qt
