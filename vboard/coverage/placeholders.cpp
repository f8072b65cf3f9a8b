#include "coverage/placeholders.h"

namespace vb::coverage {

namespace {

bool name_char(char C) { return (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '_'; }

bool is_name(const std::string &S)
{
	if (S.empty()) {
		return false;
	}
	for (const char C : S) {
		if (!name_char(C)) {
			return false;
		}
	}
	return true;
}

Placeholder parse(const std::string &Text)
{
	Placeholder P;
	P.text = Text;
	std::string Name = Text;
	const size_t Colon = Text.find(':');
	if (Colon != std::string::npos) {
		const std::string Fmt = Text.substr(Colon + 1);
		if (Fmt == "hex") {
			P.format = Format::Hex;
		} else if (Fmt == "mask") {
			P.format = Format::Mask;
		} else {
			throw PlaceholderError{"{" + Text + "}: unknown format '" + Fmt + "' (hex or mask)"};
		}
		Name = Text.substr(0, Colon);
	}
	const size_t Dot = Name.find('.');
	P.parameter = Name.substr(0, Dot);
	P.field = Dot == std::string::npos ? "" : Name.substr(Dot + 1);
	if (!is_name(P.parameter) || (Dot != std::string::npos && !is_name(P.field))) {
		throw PlaceholderError{"{" + Text + "}: not a placeholder; write {parameter} or {parameter.field}, and {{ for a brace"};
	}
	return P;
}

} // namespace

std::string expand(const std::string &Template, const std::function<std::string(const Placeholder &)> &Value)
{
	std::string Out;
	Out.reserve(Template.size());
	for (size_t i = 0; i < Template.size(); ++i) {
		const char C = Template[i];
		if (C == '}' && i + 1 < Template.size() && Template[i + 1] == '}') {
			Out += '}';
			++i;
		} else if (C != '{') {
			Out += C;
		} else if (i + 1 < Template.size() && Template[i + 1] == '{') {
			Out += '{';
			++i;
		} else {
			const size_t End = Template.find('}', i);
			if (End == std::string::npos || End - i > 80) {
				throw PlaceholderError{"a '{' that no '}' closes; write {{ for a brace"};
			}
			Out += Value(parse(Template.substr(i + 1, End - i - 1)));
			i = End;
		}
	}
	return Out;
}

} // namespace vb::coverage
