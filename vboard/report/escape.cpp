#include "escape.h"

#include <cstdio>

namespace vb {

namespace {

void append_utf8(std::string &Out, unsigned Code)
{
	if (Code < 0x80) {
		Out.push_back(static_cast<char>(Code));
	} else if (Code < 0x800) {
		Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
		Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
	} else {
		Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
		Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
		Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
	}
}

} // namespace

std::string json_string(std::string_view Bytes)
{
	std::string Out = "\"";
	Out.reserve(Bytes.size() + 2);
	for (const char C : Bytes) {
		const auto B = static_cast<unsigned char>(C);
		switch (B) {
		case '"': Out += "\\\""; break;
		case '\\': Out += "\\\\"; break;
		case '\n': Out += "\\n"; break;
		case '\r': Out += "\\r"; break;
		case '\t': Out += "\\t"; break;
		default:
			if (B < 0x20 || B == 0x7F) {
				char Hex[8];
				std::snprintf(Hex, sizeof Hex, "\\u%04X", B);
				Out += Hex;
			} else {
				append_utf8(Out, B);
			}
		}
	}
	Out += '"';
	return Out;
}

void put_json_string(std::FILE *Out, std::string_view Bytes)
{
	constexpr size_t kPiece = 1U << 16;
	std::fputc('"', Out);
	for (size_t At = 0; At < Bytes.size(); At += kPiece) {
		const std::string Part = json_string(Bytes.substr(At, kPiece));
		std::fwrite(Part.data() + 1, 1, Part.size() - 2, Out); // without its quotes
	}
	std::fputc('"', Out);
}

std::string xml_escape(std::string_view Bytes)
{
	std::string Out;
	Out.reserve(Bytes.size());
	for (const char C : Bytes) {
		const auto B = static_cast<unsigned char>(C);
		switch (B) {
		case '&': Out += "&amp;"; break;
		case '<': Out += "&lt;"; break;
		case '>': Out += "&gt;"; break;
		case '"': Out += "&quot;"; break;
		case '\'': Out += "&apos;"; break;
		case '\n': Out += "&#10;"; break;
		case '\r': Out += "&#13;"; break;
		case '\t': Out += "&#9;"; break;
		default:
			if (B < 0x20) {
				append_utf8(Out, 0x2400 + B);
			} else if (B == 0x7F) {
				append_utf8(Out, 0x2421);
			} else {
				append_utf8(Out, B);
			}
		}
	}
	return Out;
}

size_t xml_escaped_size(char C)
{
	const auto B = static_cast<unsigned char>(C);
	switch (B) {
	case '&': return 5;
	case '<':
	case '>': return 4;
	case '"':
	case '\'': return 6;
	case '\n':
	case '\r': return 5;
	case '\t': return 4;
	default: return B < 0x20 || B == 0x7F ? 3 : B >= 0x80 ? 2 : 1;
	}
}

} // namespace vb
