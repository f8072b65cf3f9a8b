/*
 * Decodes text one UTF-8 sequence at a time to escape control characters and broken bytes, and
 * cuts text without splitting a sequence.
 */
#include "core/text.h"

namespace vb {

namespace {

// Length of the UTF-8 sequence at the start of Text, or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included).
size_t utf8_length(std::string_view Text, unsigned &Code)
{
	const auto B = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
	// Text must not be empty; printable() calls this only while bytes remain.
	const unsigned Lead = B(0);
	size_t Length = 0;
	unsigned Min = 0;
	if (Lead < 0x80) {
		Code = Lead;
		return 1;
	}
	if ((Lead & 0xE0) == 0xC0) {
		Length = 2, Code = Lead & 0x1F, Min = 0x80;
	} else if ((Lead & 0xF0) == 0xE0) {
		Length = 3, Code = Lead & 0x0F, Min = 0x800;
	} else if ((Lead & 0xF8) == 0xF0) {
		Length = 4, Code = Lead & 0x07, Min = 0x10000;
	} else {
		return 0;
	}
	if (Text.size() < Length) {
		return 0;
	}
	for (size_t i = 1; i < Length; ++i) {
		if ((B(i) & 0xC0) != 0x80) {
			return 0;
		}
		Code = Code << 6 | (B(i) & 0x3F);
	}
	// Min catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
	const bool Valid = Code >= Min && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
	return Valid ? Length : 0;
}

} // namespace

std::string printable(std::string_view Text)
{
	std::string Out;
	Out.reserve(Text.size());
	while (!Text.empty()) {
		unsigned Code = 0;
		const size_t Length = utf8_length(Text, Code);
		char Escape[12];
		if (Length == 0) {
			std::snprintf(Escape, sizeof Escape, "\\x%02X", static_cast<unsigned char>(Text[0]));
			Out += Escape;
			// Only one byte is dropped, so a good character after a broken lead survives: E2 41
			// gives \xE2 and then A.
			Text.remove_prefix(1);
			continue;
		}
		if (Code < 0x20 || Code == 0x7F) {
			std::snprintf(Escape, sizeof Escape, "\\x%02X", Code);
			Out += Escape;
		} else if (Code >= 0x80 && Code < 0xA0) {
			std::snprintf(Escape, sizeof Escape, "\\u%04X", Code);
			Out += Escape;
		} else {
			Out.append(Text.substr(0, Length));
		}
		Text.remove_prefix(Length);
	}
	return Out;
}

std::string cut(std::string_view Text, size_t MaxBytes)
{
	if (Text.size() <= MaxBytes) {
		return std::string(Text);
	}
	size_t End = MaxBytes;
	// Text[End] is the first byte left out. For C3 A9 with MaxBytes 1 it is A9, so End drops to 0
	// and only the dots remain.
	while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80) {
		--End; // not inside a character
	}
	return std::string(Text.substr(0, End)) + "...";
}

} // namespace vb
