// Reading back the JSON this tool writes (shard outputs, a worker's record): objects, arrays,
// strings, numbers, booleans and null. Strings come back as the bytes that vb::json_string
// wrote: code points below 0x100 are single bytes again.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vb::coverage {

struct Json {
	struct Member; // a key and its value (a pair of Json itself would need Json complete)
	enum class Type { Null, Boolean, Number, String, Array, Object };
	Type type = Type::Null;
	bool boolean = false;
	std::string text; // a string's bytes, or a number as written
	std::vector<Json> items;
	std::vector<Member> members;

	// The member Key of an object; a null value when there is none.
	const Json &operator[](std::string_view Key) const;
	double number() const;
	unsigned long long integer() const;
};

struct Json::Member {
	std::string first;
	Json second;
};

struct JsonError {
	std::string what;
	size_t offset;
};

// Throws JsonError.
Json parse_json(std::string_view Text);

} // namespace vb::coverage
