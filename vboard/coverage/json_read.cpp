#include "coverage/json_read.h"

#include <cctype>
#include <cstdlib>

namespace vb::coverage {

namespace {

void append_utf8(std::string &Out, unsigned Code)
{
	if (Code < 0x100) {
		Out.push_back(static_cast<char>(Code)); // a byte, as json_string encodes it
	} else if (Code < 0x800) {
		Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
		Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
	} else if (Code < 0x10000) {
		Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
		Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
		Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
	} else {
		Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
		Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
		Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
		Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
	}
}

struct Parser {
	std::string_view text;
	size_t at = 0;
	unsigned depth = 0;

	[[noreturn]] void fail(const char *What) const { throw JsonError{What, at}; }

	void space()
	{
		while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
			++at;
		}
	}

	bool take(char C)
	{
		space();
		if (at < text.size() && text[at] == C) {
			++at;
			return true;
		}
		return false;
	}

	void expect(char C)
	{
		if (!take(C)) {
			fail("unexpected character");
		}
	}

	unsigned hex4()
	{
		if (at + 4 > text.size()) {
			fail("short \\u escape");
		}
		unsigned Code = 0;
		for (int i = 0; i < 4; ++i) {
			const char C = text[at++];
			Code <<= 4;
			if (C >= '0' && C <= '9') {
				Code |= static_cast<unsigned>(C - '0');
			} else if (C >= 'a' && C <= 'f') {
				Code |= static_cast<unsigned>(C - 'a' + 10);
			} else if (C >= 'A' && C <= 'F') {
				Code |= static_cast<unsigned>(C - 'A' + 10);
			} else {
				fail("bad \\u escape");
			}
		}
		return Code;
	}

	std::string string()
	{
		expect('"');
		std::string Out;
		while (true) {
			if (at >= text.size()) {
				fail("unterminated string");
			}
			const auto C = static_cast<unsigned char>(text[at++]);
			if (C == '"') {
				return Out;
			}
			if (C == '\\') {
				if (at >= text.size()) {
					fail("unterminated string");
				}
				const char E = text[at++];
				switch (E) {
				case '"': Out += '"'; break;
				case '\\': Out += '\\'; break;
				case '/': Out += '/'; break;
				case 'b': Out += '\b'; break;
				case 'f': Out += '\f'; break;
				case 'n': Out += '\n'; break;
				case 'r': Out += '\r'; break;
				case 't': Out += '\t'; break;
				case 'u': append_utf8(Out, hex4()); break;
				default: fail("bad escape");
				}
			} else if (C >= 0xC0 && C < 0xE0 && at < text.size()) {
				// A two-byte sequence: a code point below 0x800, a byte again below 0x100.
				append_utf8(Out, ((C & 0x1FU) << 6) | (static_cast<unsigned char>(text[at++]) & 0x3FU));
			} else if (C < 0x20) {
				fail("control character in a string");
			} else {
				Out.push_back(static_cast<char>(C));
			}
		}
	}

	Json value()
	{
		if (++depth > 64) {
			fail("nested too deeply");
		}
		space();
		Json V;
		if (at >= text.size()) {
			fail("unexpected end");
		}
		const char C = text[at];
		if (C == '{') {
			V.type = Json::Type::Object;
			++at;
			if (!take('}')) {
				do {
					space();
					std::string Key = string();
					expect(':');
					V.members.push_back(Json::Member{std::move(Key), value()});
				} while (take(','));
				expect('}');
			}
		} else if (C == '[') {
			V.type = Json::Type::Array;
			++at;
			if (!take(']')) {
				do {
					V.items.push_back(value());
				} while (take(','));
				expect(']');
			}
		} else if (C == '"') {
			V.type = Json::Type::String;
			V.text = string();
		} else if (text.substr(at, 4) == "true" || text.substr(at, 5) == "false") {
			V.type = Json::Type::Boolean;
			V.boolean = text[at] == 't';
			at += V.boolean ? 4 : 5;
		} else if (text.substr(at, 4) == "null") {
			at += 4;
		} else {
			const size_t From = at;
			while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
						    text[at] == '+' || text[at] == '.' || text[at] == 'e' || text[at] == 'E')) {
				++at;
			}
			if (From == at) {
				fail("unexpected character");
			}
			V.type = Json::Type::Number;
			V.text = std::string(text.substr(From, at - From));
		}
		--depth;
		return V;
	}
};

} // namespace

const Json &Json::operator[](std::string_view Key) const
{
	static const Json Null;
	for (const auto &[Name, V] : members) {
		if (Name == Key) {
			return V;
		}
	}
	return Null;
}

double Json::number() const { return std::strtod(text.c_str(), nullptr); }

unsigned long long Json::integer() const { return std::strtoull(text.c_str(), nullptr, 10); }

Json parse_json(std::string_view Text)
{
	Parser P{Text};
	Json V = P.value();
	P.space();
	if (P.at != Text.size()) {
		P.fail("text after the value");
	}
	return V;
}

} // namespace vb::coverage
