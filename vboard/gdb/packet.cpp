/*
 * Turns a byte stream into protocol frames and back, and converts between bytes, hexadecimal text
 * and numbers. The reader keeps its state between calls, so a packet may arrive in pieces of any
 * size, while the other functions keep none. Escapes are a separate layer: the reader hands on
 * data still escaped, and binary data has to be escaped before it is framed, since the checksum
 * covers the bytes as sent.
 */
#include "gdb/packet.h"

namespace vb::gdb {

namespace {

constexpr char kEscape = '}';
constexpr char kInterrupt = '\x03';

int digit(char C)
{
	if (C >= '0' && C <= '9') {
		return C - '0';
	}
	if (C >= 'a' && C <= 'f') {
		return C - 'a' + 10;
	}
	if (C >= 'A' && C <= 'F') {
		return C - 'A' + 10;
	}
	return -1;
}

// '*' marks run-length encoding in replies, so a literal one has to be escaped as well.
bool needs_escape(char C) { return C == '#' || C == '$' || C == kEscape || C == '*'; }

} // namespace

std::optional<Frame> PacketReader::feed(char C)
{
	switch (state_) {
	case State::Idle:
		switch (C) {
		case '$':
			state_ = State::Data;
			data_.clear();
			too_long_ = false;
			sum_ = 0;
			return std::nullopt;
		case '+': return Frame{Frame::Ack, {}};
		case '-': return Frame{Frame::Nak, {}};
		case kInterrupt: return Frame{Frame::Interrupt, {}};
		default: return std::nullopt;
		}
	// Only '#' and '$' are special here. An escaped '#' travels as '}' and 0x03, and that 0x03 is
	// plain data, not an interrupt.
	case State::Data:
		if (C == '#') {
			state_ = State::Sum1;
		} else if (C == '$') {
			data_.clear();
			too_long_ = false;
			sum_ = 0;
		} else {
			sum_ = static_cast<u8>(sum_ + static_cast<u8>(C));
			// Past the limit bytes are dropped but the state machine runs on to the checksum, so
			// the rest of a long packet is not misread as new frames.
			if (data_.size() < limit_) {
				data_.push_back(C);
			} else {
				too_long_ = true;
			}
		}
		return std::nullopt;
	case State::Sum1:
		given_ = digit(C);
		state_ = State::Sum2;
		return std::nullopt;
	case State::Sum2: {
		state_ = State::Idle;
		const int Low = digit(C);
		// Tested before the checksum, so an overlong packet is reported as such even when its
		// checksum is wrong.
		if (too_long_) {
			return Frame{Frame::TooLong, {}};
		}
		// digit gives -1 for a character that is not hexadecimal, so both signs are checked before
		// the digits are combined.
		if (given_ < 0 || Low < 0 || ((given_ << 4) | Low) != sum_) {
			return Frame{Frame::BadChecksum, {}};
		}
		return Frame{Frame::Packet, std::move(data_)};
	}
	}
	return std::nullopt;
}

// For "OK" the sum is 0x4F + 0x4B = 0x9A, which gives "$OK#9a".
std::string framed(std::string_view Data)
{
	u8 Sum = 0;
	for (const char C : Data) {
		Sum = static_cast<u8>(Sum + static_cast<u8>(C));
	}
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string Out;
	Out.reserve(Data.size() + 4);
	Out.push_back('$');
	Out.append(Data);
	Out.push_back('#');
	Out.push_back(kDigits[Sum >> 4]);
	Out.push_back(kDigits[Sum & 0xF]);
	return Out;
}

std::string escape_binary(std::string_view Data)
{
	std::string Out;
	Out.reserve(Data.size());
	for (const char C : Data) {
		if (needs_escape(C)) {
			Out.push_back(kEscape);
			Out.push_back(static_cast<char>(C ^ 0x20));
		} else {
			Out.push_back(C);
		}
	}
	return Out;
}

std::optional<std::string> unescape_binary(std::string_view Data)
{
	std::string Out;
	Out.reserve(Data.size());
	for (size_t i = 0; i < Data.size(); ++i) {
		if (Data[i] != kEscape) {
			Out.push_back(Data[i]);
		} else if (++i < Data.size()) {
			// XOR with 0x20 undoes itself: '}' (0x7D) is sent as '}' and 0x5D, and comes back as
			// 0x7D.
			Out.push_back(static_cast<char>(Data[i] ^ 0x20));
		} else {
			return std::nullopt;
		}
	}
	return Out;
}

std::string to_hex(const u8 *Bytes, size_t Len)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string Out;
	Out.reserve(2 * Len);
	for (size_t i = 0; i < Len; ++i) {
		Out.push_back(kDigits[Bytes[i] >> 4]);
		Out.push_back(kDigits[Bytes[i] & 0xF]);
	}
	return Out;
}

std::string to_hex(std::string_view Text) { return to_hex(reinterpret_cast<const u8 *>(Text.data()), Text.size()); }

// Empty text is valid and gives an empty vector, not a failure.
std::optional<std::vector<u8>> from_hex(std::string_view Text)
{
	if (Text.size() % 2 != 0) {
		return std::nullopt;
	}
	std::vector<u8> Out;
	Out.reserve(Text.size() / 2);
	for (size_t i = 0; i < Text.size(); i += 2) {
		const int High = digit(Text[i]);
		const int Low = digit(Text[i + 1]);
		if (High < 0 || Low < 0) {
			return std::nullopt;
		}
		Out.push_back(static_cast<u8>((High << 4) | Low));
	}
	return Out;
}

std::optional<u64> hex_number(std::string_view Text)
{
	// Sixteen digits fill 64 bits exactly, so the shifts below never lose a digit.
	if (Text.empty() || Text.size() > 16) {
		return std::nullopt;
	}
	u64 Value = 0;
	for (const char C : Text) {
		const int D = digit(C);
		if (D < 0) {
			return std::nullopt;
		}
		Value = (Value << 4) | static_cast<u64>(D);
	}
	return Value;
}

} // namespace vb::gdb
