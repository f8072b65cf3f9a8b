// The framing of the GDB remote serial protocol: "$data#cc" packets with a two-digit
// checksum (the sum of the data bytes modulo 256), the '+' and '-' acknowledgements, the
// interrupt byte 0x03, and the escapes of binary data ('}' then the byte XOR 0x20). Only
// framing here: what a packet means is the session's (session.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hal_types.h"

namespace vb::gdb {

// What the reader made of the bytes so far.
struct Frame {
	enum Kind : u8 {
		Packet,      // a whole packet with a good checksum: data holds what was between '$' and '#'
		BadChecksum, // a whole packet whose checksum does not match: to be answered '-'
		TooLong,     // a packet longer than the reader takes, dropped whole
		Interrupt,   // the byte 0x03 outside a packet
		Ack,         // '+'
		Nak,         // '-': the last packet sent is asked for again
	};
	Kind kind;
	std::string data;
};

// Takes the bytes from the client one at a time. Bytes outside a packet other than '$', '+',
// '-' and 0x03 are ignored; a '$' inside a packet starts it afresh (the client gave up on the
// one before).
class PacketReader {
public:
	explicit PacketReader(size_t Limit) : limit_(Limit) {}

	std::optional<Frame> feed(char C);

private:
	enum class State : u8 { Idle, Data, Sum1, Sum2 };
	size_t limit_;
	State state_ = State::Idle;
	std::string data_;
	bool too_long_ = false;
	u8 sum_ = 0;
	int given_ = 0; // the checksum's first digit
};

// "$Data#cc". Data must need no escapes (escape_binary gives such data).
std::string framed(std::string_view Data);
// Binary data made safe inside a packet: '#', '$', '}' and '*' escaped.
std::string escape_binary(std::string_view Data);
// The bytes of escaped binary data; nothing when it ends inside an escape.
std::optional<std::string> unescape_binary(std::string_view Data);

// Hexadecimal, two digits a byte, lower case.
std::string to_hex(const u8 *Bytes, size_t Len);
std::string to_hex(std::string_view Text);
// The bytes of Text, two digits each; nothing when Text is not that.
std::optional<std::vector<u8>> from_hex(std::string_view Text);
// A number in hexadecimal digits (no prefix, at most 16 digits); nothing otherwise.
std::optional<u64> hex_number(std::string_view Text);

} // namespace vb::gdb
