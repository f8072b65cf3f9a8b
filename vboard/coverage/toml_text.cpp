#include "coverage/toml_text.h"

#include <cstdio>
#include <cstring>

namespace vb::coverage {

std::string hex_text(u64 Value)
{
	char Text[24];
	std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
	return Text;
}

std::string float_literal(double Value)
{
	char Text[40];
	std::snprintf(Text, sizeof Text, "%.17g", Value);
	std::string Out = Text;
	if (Out.find_first_of(".e") == std::string::npos) {
		Out += ".0";
	}
	return Out;
}

std::string float_display(double Value)
{
	char Text[40];
	std::snprintf(Text, sizeof Text, "%.10g", Value);
	return Text;
}

std::string string_literal(std::string_view Text)
{
	std::string Out = "\"";
	for (const char C : Text) {
		const auto U = static_cast<unsigned char>(C);
		if (C == '"' || C == '\\') {
			Out += '\\';
			Out += C;
		} else if (U < 0x20 || U == 0x7F) {
			char Esc[8];
			std::snprintf(Esc, sizeof Esc, "\\u%04X", U);
			Out += Esc;
		} else {
			Out += C;
		}
	}
	return Out + "\"";
}

} // namespace vb::coverage
