// Placeholders of a family's template: {name}, {name.field}, with an optional format :hex
// (an integer in hexadecimal) or :mask (1 << the integer, in hexadecimal). "{{" and "}}"
// stand for a brace of the scenario text itself.
#pragma once

#include <functional>
#include <string>

namespace vb::coverage {

enum class Format { Literal, Hex, Mask };

struct Placeholder {
	std::string text; // between the braces
	std::string parameter;
	std::string field; // empty: the parameter's own value
	Format format = Format::Literal;
};

struct PlaceholderError {
	std::string what;
};

// The template with each placeholder replaced by what Value gives for it; throws
// PlaceholderError for a brace that opens no well-formed placeholder.
std::string expand(const std::string &Template, const std::function<std::string(const Placeholder &)> &Value);

inline void for_each_placeholder(const std::string &Template, const std::function<void(const Placeholder &)> &See)
{
	static_cast<void>(expand(Template, [&](const Placeholder &P) {
		See(P);
		return std::string();
	}));
}

} // namespace vb::coverage
