// The packets of a debugging session, each answered on a Target: queries (qSupported,
// the target description, threads), registers, memory, breakpoints and watchpoints,
// monitor commands, and the packets that resume the core (c, s, vCont, D, k). One thread,
// thread 1: the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gdb/target.h"

namespace vb::gdb {

// The longest packet the session takes (its data, without '$', '#' and checksum).
inline constexpr size_t kPacketSize = 0x4000;

class Session {
public:
	explicit Session(Target &T) : target_(T) {}

	struct Answer {
		std::vector<std::string> packets; // the data of each packet to send, in order
		std::optional<Resume> resume;     // the core is to go on (no stop reply sent yet)
	};
	Answer handle(std::string_view Packet);

	// The stop reply for Why, and where '?' finds it.
	void halted(const StopReason &Why) { last_ = Why; }
	const StopReason &last() const { return last_; }
	static std::string stop_reply(const StopReason &Why);
	// The packet that says the program is gone, for a run that ended as Why says with the
	// process's exit status Status: W with the status for a run that finished, else X with
	// the signal (that of Status, 128 + N, for a run a signal ended).
	static std::string end_reply(const StopReason &Why, int Status);
	// Console output for the client (an 'O' packet).
	static std::string output(std::string_view Text);
	// Whether the client asked to do without '+' and '-' (from the answer to that request on).
	bool no_ack() const { return no_ack_; }

private:
	std::string read_registers();
	std::string write_registers(std::string_view Hex);
	std::string read_register(std::string_view Args);
	std::string write_register(std::string_view Args);
	std::string read_memory(std::string_view Args);
	std::string write_memory(std::string_view Args, bool Binary);
	std::string point(std::string_view Args, bool Insert);
	std::string features(std::string_view Args);
	Answer monitor(std::string_view Hex);
	std::optional<Resume> vcont(std::string_view Actions);

	Target &target_;
	StopReason last_;
	bool no_ack_ = false;
};

} // namespace vb::gdb
