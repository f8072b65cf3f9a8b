#include "gdb/session.h"

#include <algorithm>
#include <cstdio>

#include "gdb/packet.h"
#include "gdb/registers.h"

namespace vb::gdb {

namespace {

constexpr const char *kOk = "OK";
// Errors as the client shows them: EINVAL for a packet it cannot parse, EFAULT for memory
// the target refuses, EACCES for a register that is read only.
constexpr const char *kBadPacket = "E16";
constexpr const char *kBadAddress = "E0e";
constexpr const char *kReadOnly = "E0d";
// The longest memory read answered at once: its hex fills a packet.
constexpr size_t kLongestRead = (kPacketSize - 16) / 2;

bool starts(std::string_view Text, std::string_view Prefix) { return Text.substr(0, Prefix.size()) == Prefix; }

// "A,B" with both hexadecimal; the rest after Stop (':' or nothing) into Rest.
bool two_numbers(std::string_view Text, u64 &A, u64 &B, std::string_view *Rest = nullptr)
{
	const size_t Comma = Text.find(',');
	if (Comma == std::string_view::npos) {
		return false;
	}
	std::string_view Second = Text.substr(Comma + 1);
	if (Rest != nullptr) {
		const size_t Colon = Second.find(':');
		if (Colon == std::string_view::npos) {
			return false;
		}
		*Rest = Second.substr(Colon + 1);
		Second = Second.substr(0, Colon);
	}
	const auto First = hex_number(Text.substr(0, Comma));
	const auto Next = hex_number(Second);
	if (!First || !Next) {
		return false;
	}
	A = *First;
	B = *Next;
	return true;
}

std::string hex_byte(unsigned Value)
{
	char Text[3];
	std::snprintf(Text, sizeof Text, "%02x", Value & 0xFF);
	return Text;
}

} // namespace

std::string Session::stop_reply(const StopReason &Why)
{
	constexpr unsigned kSigInt = 2, kSigTrap = 5;
	switch (Why.kind) {
	case StopReason::Interrupt: return "T" + hex_byte(kSigInt) + "thread:1;";
	case StopReason::Breakpoint:
		return "T" + hex_byte(kSigTrap) + (Why.point == PointKind::Hardware ? "hwbreak:;" : "swbreak:;") + "thread:1;";
	case StopReason::Watch: {
		const char *Kind = Why.point == PointKind::ReadWatch ? "rwatch" : Why.point == PointKind::AccessWatch ? "awatch" : "watch";
		char Addr[24];
		std::snprintf(Addr, sizeof Addr, "%llx", static_cast<unsigned long long>(Why.data));
		return "T" + hex_byte(kSigTrap) + Kind + ":" + Addr + ";thread:1;";
	}
	case StopReason::Ended: return "T" + hex_byte(static_cast<unsigned>(Why.signal)) + "thread:1;";
	case StopReason::Attached:
	case StopReason::Step: break;
	}
	return "T" + hex_byte(kSigTrap) + "thread:1;";
}

std::string Session::end_reply(const StopReason &Why, int Status)
{
	// The signals that end a run (SIGHUP, SIGINT, SIGPIPE, SIGTERM) have the host's numbers in
	// the protocol too.
	constexpr int kBySignal = 128;
	if (Why.signal == 0) {
		return "W" + hex_byte(static_cast<unsigned>(Status));
	}
	return "X" + hex_byte(static_cast<unsigned>(Status > kBySignal ? Status - kBySignal : Why.signal));
}

std::string Session::output(std::string_view Text) { return "O" + to_hex(Text); }

Session::Answer Session::handle(std::string_view P)
{
	const auto reply = [](std::string Text) { return Answer{{std::move(Text)}, std::nullopt}; };
	if (P.empty()) {
		return reply("");
	}
	const std::string_view Args = P.substr(1);
	switch (P[0]) {
	case '?': return reply(stop_reply(last_));
	case 'g': return reply(read_registers());
	case 'G': return reply(write_registers(Args));
	case 'p': return reply(read_register(Args));
	case 'P': return reply(write_register(Args));
	case 'm': return reply(read_memory(Args));
	case 'M': return reply(write_memory(Args, false));
	case 'X': return reply(write_memory(Args, true));
	case 'Z': return reply(point(Args, true));
	case 'z': return reply(point(Args, false));
	case 'H': return reply(kOk);
	case 'T': return reply(kOk);
	case 'c':
	case 'C': return Answer{{}, Resume{Resume::Continue}};
	case 's':
	case 'S': return Answer{{}, Resume{Resume::Step}};
	case 'D': return Answer{{kOk}, Resume{Resume::Detach}};
	case 'k': return Answer{{}, Resume{Resume::Kill}};
	default: break;
	}
	if (starts(P, "qSupported")) {
		return reply("PacketSize=" + [] {
			char Text[16];
			std::snprintf(Text, sizeof Text, "%zx", kPacketSize);
			return std::string(Text);
		}() + ";qXfer:features:read+;swbreak+;hwbreak+;vContSupported+;QStartNoAckMode+");
	}
	if (P == "QStartNoAckMode") {
		no_ack_ = true;
		return reply(kOk);
	}
	if (starts(P, "qXfer:features:read:")) {
		return reply(features(P.substr(20)));
	}
	if (P == "qAttached" || starts(P, "qAttached:")) {
		return reply("1"); // the core was there before the client: quitting detaches
	}
	if (P == "qC") {
		return reply("QC1");
	}
	if (P == "qfThreadInfo") {
		return reply("m1");
	}
	if (P == "qsThreadInfo") {
		return reply("l");
	}
	if (starts(P, "qSymbol")) {
		return reply(kOk);
	}
	if (starts(P, "qRcmd,")) {
		return monitor(P.substr(6));
	}
	if (P == "vCont?") {
		return reply("vCont;c;C;s;S;r");
	}
	if (starts(P, "vCont;")) {
		const auto R = vcont(P.substr(6));
		return R ? Answer{{}, R} : reply(kBadPacket);
	}
	if (starts(P, "vKill")) {
		return Answer{{kOk}, Resume{Resume::Kill}};
	}
	return reply(""); // not a packet of this target
}

std::string Session::read_registers()
{
	std::string Hex;
	u8 Bytes[16];
	for (size_t N = 0; N < registers().size(); ++N) {
		const unsigned Len = register_bytes(registers()[N]);
		Hex += target_.read_register(static_cast<unsigned>(N), Bytes) ? to_hex(Bytes, Len) : std::string(2 * Len, 'x');
	}
	return Hex;
}

std::string Session::write_registers(std::string_view Hex)
{
	const auto Bytes = from_hex(Hex);
	if (!Bytes) {
		return kBadPacket;
	}
	size_t At = 0;
	for (size_t N = 0; N < registers().size() && At < Bytes->size(); ++N) {
		const RegisterDef &R = registers()[N];
		const unsigned Len = register_bytes(R);
		if (At + Len > Bytes->size()) {
			return kBadPacket;
		}
		// The system registers are read only: the client sends back what it read of them.
		if (R.cls != RegClass::System && !target_.write_register(static_cast<unsigned>(N), Bytes->data() + At)) {
			return kBadPacket;
		}
		At += Len;
	}
	return kOk;
}

std::string Session::read_register(std::string_view Args)
{
	const auto N = hex_number(Args);
	if (!N || *N >= registers().size()) {
		return kBadPacket;
	}
	u8 Bytes[16];
	const unsigned Len = register_bytes(registers()[*N]);
	return target_.read_register(static_cast<unsigned>(*N), Bytes) ? to_hex(Bytes, Len) : std::string(2 * Len, 'x');
}

std::string Session::write_register(std::string_view Args)
{
	const size_t Equals = Args.find('=');
	const auto N = hex_number(Args.substr(0, Equals));
	if (Equals == std::string_view::npos || !N || *N >= registers().size()) {
		return kBadPacket;
	}
	const auto Bytes = from_hex(Args.substr(Equals + 1));
	if (!Bytes || Bytes->size() != register_bytes(registers()[*N])) {
		return kBadPacket;
	}
	if (registers()[*N].cls == RegClass::System) {
		return kReadOnly;
	}
	return target_.write_register(static_cast<unsigned>(*N), Bytes->data()) ? kOk : kBadPacket;
}

std::string Session::read_memory(std::string_view Args)
{
	u64 Addr = 0, Len = 0;
	if (!two_numbers(Args, Addr, Len)) {
		return kBadPacket;
	}
	std::vector<u8> Bytes(std::min<u64>(Len, kLongestRead));
	const size_t Read = target_.read_memory(Addr, Bytes.data(), Bytes.size());
	if (Read == 0 && !Bytes.empty()) {
		return kBadAddress;
	}
	return to_hex(Bytes.data(), Read);
}

std::string Session::write_memory(std::string_view Args, bool Binary)
{
	u64 Addr = 0, Len = 0;
	std::string_view Data;
	if (!two_numbers(Args, Addr, Len, &Data)) {
		return kBadPacket;
	}
	std::vector<u8> Bytes;
	if (Binary) {
		const auto Raw = unescape_binary(Data);
		if (!Raw) {
			return kBadPacket;
		}
		Bytes.assign(Raw->begin(), Raw->end());
	} else if (const auto Hex = from_hex(Data)) {
		Bytes = *Hex;
	} else {
		return kBadPacket;
	}
	if (Bytes.size() != Len) {
		return kBadPacket;
	}
	if (Len == 0) {
		return kOk; // the client's probe for the packet
	}
	return target_.write_memory(Addr, Bytes.data(), Bytes.size()) ? kOk : kBadAddress;
}

std::string Session::point(std::string_view Args, bool Insert)
{
	// "TYPE,ADDR,KIND", with conditions or commands after ';' (evaluated by the client here).
	const std::string_view Head = Args.substr(0, Args.find(';'));
	const size_t Comma = Head.find(',');
	const auto Type = hex_number(Head.substr(0, Comma));
	u64 Addr = 0, Len = 0;
	if (Comma == std::string_view::npos || !Type || !two_numbers(Head.substr(Comma + 1), Addr, Len)) {
		return kBadPacket;
	}
	if (*Type > static_cast<u64>(PointKind::AccessWatch)) {
		return ""; // a kind of point this target does not have
	}
	const auto Kind = static_cast<PointKind>(*Type);
	if (Len == 0 || Addr + Len < Addr) {
		return kBadPacket;
	}
	const bool Done = Insert ? target_.insert(Kind, Addr, Len) : target_.remove(Kind, Addr, Len);
	return Done ? kOk : kBadAddress;
}

std::string Session::features(std::string_view Args)
{
	// "ANNEX:OFFSET,LENGTH"
	const size_t Colon = Args.find(':');
	u64 Offset = 0, Len = 0;
	if (Colon == std::string_view::npos || !two_numbers(Args.substr(Colon + 1), Offset, Len)) {
		return kBadPacket;
	}
	if (Args.substr(0, Colon) != "target.xml") {
		return "E00";
	}
	const std::string &Xml = target_xml();
	if (Offset >= Xml.size()) {
		return "l";
	}
	// Escapes may double the bytes: take no more than fit the packet then.
	const std::string Part = Xml.substr(Offset, std::min<u64>(Len, kPacketSize / 2));
	return (Offset + Part.size() < Xml.size() ? "m" : "l") + escape_binary(Part);
}

Session::Answer Session::monitor(std::string_view Hex)
{
	const auto Bytes = from_hex(Hex);
	if (!Bytes) {
		return Answer{{kBadPacket}, std::nullopt};
	}
	bool Ok = true;
	const std::string Text = target_.monitor(std::string(Bytes->begin(), Bytes->end()), Ok);
	if (!Ok) {
		// The reason as console output, then an error, so that a script stops there.
		return Answer{{output(Text), "E01"}, std::nullopt};
	}
	return Answer{{Text.empty() ? std::string(kOk) : to_hex(Text)}, std::nullopt};
}

std::optional<Resume> Session::vcont(std::string_view Actions)
{
	// "ACTION[:THREAD];...": the first action that names the core (or no thread) applies.
	while (!Actions.empty()) {
		const size_t Semi = Actions.find(';');
		const std::string_view Action = Actions.substr(0, Semi);
		const size_t Colon = Action.find(':');
		const std::string_view Thread = Colon == std::string_view::npos ? "" : Action.substr(Colon + 1);
		if (Thread.empty() || Thread == "1" || Thread == "-1" || Thread == "p1.1" || Thread == "p1.-1") {
			const std::string_view Head = Action.substr(0, Colon);
			switch (Head.empty() ? '\0' : Head[0]) {
			case 'c':
			case 'C': return Resume{Resume::Continue};
			case 's':
			case 'S': return Resume{Resume::Step};
			case 'r': { // rSTART,END: steps while the core stays in the range
				u64 Start = 0, End = 0;
				if (!two_numbers(Head.substr(1), Start, End)) {
					return std::nullopt;
				}
				return Resume{Resume::Step, Start, End};
			}
			default: return std::nullopt;
			}
		}
		Actions = Semi == std::string_view::npos ? std::string_view() : Actions.substr(Semi + 1);
	}
	return std::nullopt;
}

} // namespace vb::gdb
