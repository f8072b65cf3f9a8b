// Escaping of arbitrary bytes (console text, names) for the reports.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vb {

// A JSON string literal, quotes included. Bytes from 0x80 up stand for the code points of the
// same value (as Latin-1 would read them), so any byte string gives valid UTF-8 JSON.
std::string json_string(std::string_view Bytes);
// json_string written to Out piece by piece, so that a long text costs no copy of its size.
void put_json_string(std::FILE *Out, std::string_view Bytes);

// XML character data (XML 1.0) for text and attribute values. Carriage returns, newlines and
// tabs are written as character references so that no parser normalises them; the control
// bytes XML cannot hold become their symbols from the Control Pictures block (U+2400 +
// byte, U+2421 for 0x7F); bytes from 0x80 up stand for the code points of the same value.
std::string xml_escape(std::string_view Bytes);
// The bytes xml_escape writes for one byte.
size_t xml_escaped_size(char Byte);

} // namespace vb
