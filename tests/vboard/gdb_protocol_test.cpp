// The GDB remote protocol without a core: the framing of packets, a session's answers on a
// small fake target, and the server over a real socket, fed what a broken or hostile client
// sends (bad checksums, over-long packets, unknown packets, binary data with escapes, a
// second client, an interrupt while the core runs).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "gdb/packet.h"
#include "gdb/registers.h"
#include "gdb/server.h"
#include "gdb/session.h"

namespace {

using namespace vb::gdb;

// 4 KiB of memory at 0x1000; registers hold their own number in every byte.
struct FakeTarget final : Target {
	std::vector<u8> memory = std::vector<u8>(0x1000);
	std::map<unsigned, std::vector<u8>> written;
	std::vector<std::tuple<PointKind, u64, u64, bool>> points;
	std::atomic<bool> removed_all{false};

	bool read_register(unsigned N, u8 *Out) override
	{
		std::memset(Out, static_cast<int>(N), register_bytes(registers()[N]));
		return true;
	}
	bool write_register(unsigned N, const u8 *In) override
	{
		written[N].assign(In, In + register_bytes(registers()[N]));
		return true;
	}
	size_t read_memory(u64 Addr, u8 *Out, size_t Len) override
	{
		size_t n = 0;
		for (; n < Len && Addr + n >= 0x1000 && Addr + n < 0x2000; ++n) {
			Out[n] = memory[Addr + n - 0x1000];
		}
		return n;
	}
	bool write_memory(u64 Addr, const u8 *In, size_t Len) override
	{
		if (Addr < 0x1000 || Addr + Len > 0x2000) {
			return false;
		}
		std::memcpy(&memory[Addr - 0x1000], In, Len);
		return true;
	}
	bool insert(PointKind K, u64 Addr, u64 Len) override
	{
		points.emplace_back(K, Addr, Len, true);
		return true;
	}
	bool remove(PointKind K, u64 Addr, u64 Len) override
	{
		points.emplace_back(K, Addr, Len, false);
		return true;
	}
	void remove_all() override { removed_all = true; }
	std::string monitor(const std::string &Command, bool &Ok) override
	{
		Ok = Command == "time";
		return Ok ? "virtual time 1.000000 s\n" : "unknown command\n";
	}
};

std::vector<Frame> frames(PacketReader &R, const std::string &Bytes)
{
	std::vector<Frame> Out;
	for (const char C : Bytes) {
		if (auto F = R.feed(C)) {
			Out.push_back(*F);
		}
	}
	return Out;
}

TEST(GdbPackets, FramingChecksumsAndWhatLiesBetweenPackets)
{
	struct Case {
		const char *name;
		std::string bytes;
		std::vector<std::pair<Frame::Kind, std::string>> frames;
	};
	const std::vector<Case> Cases = {
		{"a packet", framed("m1000,4"), {{Frame::Packet, "m1000,4"}}},
		{"checksum digits in upper case", "$g#67", {{Frame::Packet, "g"}}},
		{"a wrong checksum", "$g#68", {{Frame::BadChecksum, ""}}},
		{"a checksum that is no number", "$g#zz", {{Frame::BadChecksum, ""}}},
		{"noise before and between packets", "xy\r\n" + framed("?") + "q" + framed("g"), {{Frame::Packet, "?"}, {Frame::Packet, "g"}}},
		{"acknowledgements and the interrupt", "+-\x03", {{Frame::Ack, ""}, {Frame::Nak, ""}, {Frame::Interrupt, ""}}},
		{"a packet given up for a new one", "$m10" + framed("g"), {{Frame::Packet, "g"}}},
		{"longer than the reader takes", framed(std::string(40, 'a')) + framed("g"), {{Frame::TooLong, ""}, {Frame::Packet, "g"}}},
		{"the interrupt byte inside a packet is data", "$a\x03#64", {{Frame::Packet, "a\x03"}}},
	};
	for (const Case &C : Cases) {
		PacketReader R(32);
		const std::vector<Frame> Got = frames(R, C.bytes);
		ASSERT_EQ(Got.size(), C.frames.size()) << C.name;
		for (size_t i = 0; i < Got.size(); ++i) {
			EXPECT_EQ(Got[i].kind, C.frames[i].first) << C.name;
			EXPECT_EQ(Got[i].data, C.frames[i].second) << C.name;
		}
	}
	EXPECT_EQ(framed("OK"), "$OK#9a");
}

TEST(GdbPackets, BinaryEscapesRoundTripAndAnEscapeCutShortIsRefused)
{
	const std::string Raw("a#$}*\x00\xff\x7d\x03z", 10);
	const std::string Escaped = escape_binary(Raw);
	EXPECT_EQ(Escaped.find_first_of("#$*"), std::string::npos);
	EXPECT_EQ(unescape_binary(Escaped), Raw);
	EXPECT_EQ(unescape_binary("ab}"), std::nullopt);
	EXPECT_EQ(from_hex("0aFf"), (std::vector<u8>{0x0A, 0xFF}));
	EXPECT_EQ(from_hex("0a0"), std::nullopt);
	EXPECT_EQ(from_hex("0g"), std::nullopt);
	EXPECT_EQ(hex_number("fffc4374"), 0xFFFC4374ULL);
	EXPECT_EQ(hex_number("11112222333344445"), std::nullopt); // more than 64 bits
}

TEST(GdbSession, AnswersEachPacketAsTheProtocolSays)
{
	FakeTarget T;
	T.memory[0] = 0xAB;
	T.memory[0xFFF] = 0xCD;
	Session S(T);
	const std::string Bin = std::string("X1004,4:") + escape_binary(std::string("}#$*", 4));
	struct Case {
		std::string packet;
		std::string reply;
	};
	const std::vector<Case> Cases = {
		{"?", "T05thread:1;"},
		{"m1000,2", "ab00"},
		{"m1fff,4", "cd"},        // as much as can be read
		{"m3000,4", "E0e"},       // nothing that can be
		{"mzz,4", "E16"},
		{"m1000", "E16"},
		{"M1002,2:1234", "OK"},
		{"M1002,2:123", "E16"},   // odd hex
		{"M1002,3:1234", "E16"},  // fewer bytes than the length says
		{"M3000,1:00", "E0e"},
		{Bin, "OK"},
		{"X1000,0:", "OK"},       // the client's probe
		{"p21", "21212121"},      // cpsr, 32 bits
		{"p999", "E16"},
		{"P20=0102030405060708", "OK"},
		{"P44=0000000000000000", "E0d"}, // SCTLR_EL3: read only
		{"P20=01", "E16"},
		{"Z0,fffc4374,4", "OK"},
		{"z2,1000,4", "OK"},
		{"Z5,1000,4", ""},        // no such kind here
		{"Z2,1000,0", "E16"},
		{"Z1,zz,4", "E16"},
		{"vCont?", "vCont;c;C;s;S;r"},
		{"vCont;t", "E16"},
		{"qXfer:features:read:other.xml:0,10", "E00"},
		{"qRcmd,74696d65", to_hex("virtual time 1.000000 s\n")},
		{"qAttached", "1"},
		{"qfThreadInfo", "m1"},
		{"qsThreadInfo", "l"},
		{"vMustReplyEmpty", ""},
		{"qTStatus", ""},
		{"Hg0", "OK"},
	};
	for (const Case &C : Cases) {
		const Session::Answer A = S.handle(C.packet);
		ASSERT_EQ(A.packets.size(), 1U) << C.packet;
		EXPECT_EQ(A.packets[0], C.reply) << C.packet;
		EXPECT_FALSE(A.resume) << C.packet;
	}
	EXPECT_EQ(T.memory[2], 0x12);
	EXPECT_EQ(T.memory[4], '}'); // the binary write, unescaped
	EXPECT_EQ(T.memory[7], '*');
	EXPECT_EQ(T.written[32], (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_EQ(T.points.size(), 2U);
	EXPECT_EQ(S.handle("g").packets[0].size(), 2 * (31 * 8 + 8 + 8 + 4 + 32 * 16 + 4 + 4 + 14 * 8));
	EXPECT_NE(S.handle("qSupported:multiprocess+;swbreak+").packets[0].find("PacketSize=4000;qXfer:features:read+"),
		  std::string::npos);
	// A refused monitor command: its reason as console output, then an error.
	const Session::Answer Refused = S.handle("qRcmd," + to_hex("frobnicate"));
	EXPECT_EQ(Refused.packets, (std::vector<std::string>{Session::output("unknown command\n"), "E01"}));
}

TEST(GdbSession, ResumesAsAsked)
{
	FakeTarget T;
	Session S(T);
	struct Case {
		const char *packet;
		Resume::Kind kind;
		u64 start, end;
		std::vector<std::string> packets;
	};
	const Case Cases[] = {
		{"c", Resume::Continue, 0, 0, {}},
		{"s", Resume::Step, 0, 0, {}},
		{"vCont;s:1;c", Resume::Step, 0, 0, {}},
		{"vCont;c", Resume::Continue, 0, 0, {}},
		{"vCont;s:2;c:1", Resume::Continue, 0, 0, {}}, // the action for the core's thread
		{"vCont;rfffc4380,fffc438c:1;c", Resume::Step, 0xFFFC4380, 0xFFFC438C, {}},
		{"D", Resume::Detach, 0, 0, {"OK"}},
		{"k", Resume::Kill, 0, 0, {}},
		{"vKill;1", Resume::Kill, 0, 0, {"OK"}},
	};
	for (const Case &C : Cases) {
		const Session::Answer A = S.handle(C.packet);
		ASSERT_TRUE(A.resume) << C.packet;
		EXPECT_EQ(A.resume->kind, C.kind) << C.packet;
		EXPECT_EQ(A.resume->range_start, C.start) << C.packet;
		EXPECT_EQ(A.resume->range_end, C.end) << C.packet;
		EXPECT_EQ(A.packets, C.packets) << C.packet;
	}
}

TEST(GdbSession, TheTargetDescriptionComesInChunksThatMakeItWhole)
{
	FakeTarget T;
	Session S(T);
	std::string Xml;
	for (size_t Offset = 0;;) {
		char Packet[64];
		std::snprintf(Packet, sizeof Packet, "qXfer:features:read:target.xml:%zx,100", Offset);
		const std::string Reply = S.handle(Packet).packets.at(0);
		ASSERT_FALSE(Reply.empty());
		const auto Part = unescape_binary(Reply.substr(1));
		ASSERT_TRUE(Part);
		Xml += *Part;
		Offset += Part->size();
		if (Reply[0] == 'l') {
			break;
		}
		ASSERT_EQ(Reply[0], 'm');
	}
	EXPECT_EQ(Xml, target_xml());
	for (const char *Needle : {"<architecture>aarch64</architecture>", "org.gnu.gdb.aarch64.core", "org.gnu.gdb.aarch64.fpu",
				   "name=\"cpsr\" bitsize=\"32\" regnum=\"33\"", "name=\"v31\" bitsize=\"128\" regnum=\"65\"",
				   "name=\"fpcr\" bitsize=\"32\" regnum=\"67\"", "name=\"SCTLR_EL3\" bitsize=\"64\" regnum=\"68\""}) {
		EXPECT_NE(Xml.find(Needle), std::string::npos) << Needle;
	}
}

// A client on the server's unix socket.
class Client {
public:
	explicit Client(const std::string &Path)
	{
		fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un A{};
		A.sun_family = AF_UNIX;
		std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
		connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&A), sizeof A) == 0;
	}
	~Client() { ::close(fd_); }
	bool connected() const { return connected_; }
	void send(const std::string &Bytes) { ASSERT_EQ(::write(fd_, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size())); }
	// The next Len bytes, or fewer if the server closes first.
	std::string read(size_t Len, int TimeoutMs = 5000)
	{
		std::string Got;
		while (Got.size() < Len) {
			pollfd P{fd_, POLLIN, 0};
			if (::poll(&P, 1, TimeoutMs) <= 0) {
				break;
			}
			char C;
			if (::read(fd_, &C, 1) != 1) {
				break;
			}
			Got.push_back(C);
		}
		return Got;
	}
	// An acknowledged packet: '+', then the reply's packet.
	std::string ask(const std::string &Data, size_t ReplyLen)
	{
		send(framed(Data));
		return read(1 + ReplyLen + 4);
	}

private:
	int fd_ = -1;
	bool connected_ = false;
};

class GdbServer : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir_ = std::filesystem::temp_directory_path() / ("qmb-gdb-" + std::to_string(::getpid()));
		std::filesystem::create_directories(dir_);
		path_ = (dir_ / "gdb.sock").string();
		log_ = std::tmpfile();
	}
	void TearDown() override
	{
		std::fclose(log_);
		std::filesystem::remove_all(dir_);
	}
	std::string log() const
	{
		std::fflush(log_);
		std::rewind(log_);
		std::string Text;
		for (int C; (C = std::fgetc(log_)) != EOF;) {
			Text.push_back(static_cast<char>(C));
		}
		return Text;
	}
	std::filesystem::path dir_;
	std::string path_;
	std::FILE *log_ = nullptr;
};

TEST_F(GdbServer, MalformedPacketsGetTheProtocolsAnswersAndASecondClientIsRefused)
{
	FakeTarget T;
	Server S(*vb::socket_name("unix:" + path_), true, log_);
	EXPECT_EQ(S.address(), "unix:" + path_);
	StopReason Held;
	auto Halted = std::async(std::launch::async, [&] { return S.halted(Held, T); });
	Client C(path_);
	ASSERT_TRUE(C.connected());
	C.send("$g#00");
	EXPECT_EQ(C.read(1), "-"); // asked again
	C.send(framed(std::string(kPacketSize + 10, 'm')));
	EXPECT_EQ(C.read(1 + 7), "+" + framed("E16"));
	EXPECT_EQ(C.ask("vFrobnicate", 0), "+" + framed(""));
	EXPECT_EQ(C.ask("?", 12), "+" + framed("T05thread:1;"));
	{
		Client Second(path_);
		ASSERT_TRUE(Second.connected());
		EXPECT_EQ(Second.read(1, 2000), ""); // closed at once
	}
	EXPECT_EQ(C.ask("m1000,1", 2), "+" + framed("00")); // the first goes on
	// Asked again after a '-', the last packet comes once more.
	C.send("-");
	EXPECT_EQ(C.read(6), framed("00"));
	EXPECT_EQ(C.ask(std::string("X1000,2:") + escape_binary("#}"), 2), "+" + framed("OK"));
	EXPECT_EQ(T.memory[0], '#');
	EXPECT_EQ(T.memory[1], '}');
	EXPECT_EQ(C.ask("QStartNoAckMode", 2), "+" + framed("OK"));
	C.send(framed("m1000,1")); // no acknowledgements from now on
	EXPECT_EQ(C.read(6), framed("23"));
	C.send(framed("c"));
	ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(Halted.get().kind, Resume::Continue);
	// The core runs: the interrupt byte asks it to halt, and the halt is the reply to 'c'.
	C.send("\x03");
	for (int i = 0; i < 500 && !S.halt_wanted(); ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ASSERT_TRUE(S.halt_wanted());
	StopReason Interrupted;
	Interrupted.kind = StopReason::Interrupt;
	Halted = std::async(std::launch::async, [&] { return S.halted(Interrupted, T); });
	EXPECT_EQ(C.read(12 + 4), framed("T02thread:1;"));
	EXPECT_FALSE(S.halt_wanted());
	T.removed_all = false; // as the client came; a detach removes its points too
	C.send(framed("D"));
	EXPECT_EQ(C.read(6), framed("OK"));
	ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(Halted.get().kind, Resume::Detach);
	EXPECT_TRUE(T.removed_all);
	EXPECT_NE(log().find("refused a client"), std::string::npos) << log();
}

// The run's end as a client waiting for the core hears it: the end's lines, then for an end
// told as a signal a stop for a look; the program's end waits for the process's exit status
// (W with it, X with the signal: the one of a status 128 + N for a run a signal ended).
TEST_F(GdbServer, TheRunsEndReachesTheClientWithTheProcesssExitStatus)
{
	struct Case {
		const char *name;
		int signal;
		bool at_once;
		int status; // what the process exits with
		std::string last;
	};
	const Case Cases[] = {
		{"finished, a requested test not run", 0, false, 3, "W03"},
		{"finished, its reports not written", 0, false, 64, "W40"},
		{"the time limit, with a look", 14, false, 2, "X0e"},
		{"ended by SIGTERM", 2, true, 143, "X0f"},
		{"ended by a console client's Ctrl-C", 2, true, 2, "X02"},
	};
	for (const Case &C : Cases) {
		FakeTarget T;
		std::filesystem::remove(path_);
		Server S(*vb::socket_name("unix:" + path_), true, log_);
		auto Halted = std::async(std::launch::async, [&] { return S.halted(StopReason{}, T); });
		Client Cl(path_);
		ASSERT_TRUE(Cl.connected()) << C.name;
		EXPECT_EQ(Cl.ask("QStartNoAckMode", 2), "+" + framed("OK")) << C.name;
		Cl.send(framed("c"));
		ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready) << C.name;
		StopReason End;
		End.kind = StopReason::Ended;
		End.signal = C.signal;
		End.at_once = C.at_once;
		End.text = "run ended\n";
		Halted = std::async(std::launch::async, [&] { return S.halted(End, T); });
		const std::string Output = framed(Session::output("run ended\n"));
		EXPECT_EQ(Cl.read(Output.size()), Output) << C.name;
		if (C.signal != 0 && !C.at_once) {
			EXPECT_EQ(Cl.read(16), framed("T0ethread:1;")) << C.name;
			Cl.send(framed("m1000,1")); // the core, for a look
			EXPECT_EQ(Cl.read(6), framed("00")) << C.name;
			Cl.send(framed("c"));
		}
		ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready) << C.name;
		EXPECT_EQ(Halted.get().kind, Resume::Detach) << C.name;
		EXPECT_EQ(Cl.read(1, 50), "") << C.name << ": nothing before the exit status is known";
		S.exited(C.status);
		EXPECT_EQ(Cl.read(7), framed(C.last)) << C.name;
		EXPECT_EQ(Cl.read(1, 2000), "") << C.name << ": and the connection ends";
	}
}

// A signal while the client looks at the core after the run's end ends the look, not the
// run: halted() returns (the end stands) and the client is let go.
TEST_F(GdbServer, ASignalDuringTheLookAtTheRunsEndLeavesTheEndAsItIs)
{
	FakeTarget T;
	Server S(*vb::socket_name("unix:" + path_), true, log_);
	std::atomic<bool> Signalled{false};
	S.on_idle = [&] {
		if (Signalled) {
			throw std::runtime_error("ended by SIGINT"); // as the command line's check throws its Stop
		}
	};
	auto Halted = std::async(std::launch::async, [&] { return S.halted(StopReason{}, T); });
	Client C(path_);
	ASSERT_TRUE(C.connected());
	EXPECT_EQ(C.ask("QStartNoAckMode", 2), "+" + framed("OK"));
	C.send(framed("c"));
	ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	StopReason End;
	End.kind = StopReason::Ended;
	End.signal = 6;
	End.text = "run ended\n";
	Halted = std::async(std::launch::async, [&] { return S.halted(End, T); });
	const std::string Output = framed(Session::output("run ended\n"));
	EXPECT_EQ(C.read(Output.size()), Output);
	EXPECT_EQ(C.read(16), framed("T06thread:1;"));
	Signalled = true;
	ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(Halted.get().kind, Resume::Detach);
	EXPECT_EQ(C.read(1, 2000), "");
	EXPECT_NE(log().find("cut short by a signal"), std::string::npos) << log();
	S.exited(2); // nobody left to tell
}

// An interrupt the client sends right behind its continue, read with it in one piece, halts
// the core as one sent later does.
TEST_F(GdbServer, AnInterruptInTheSameReadAsTheResumeIsKept)
{
	FakeTarget T;
	Server S(*vb::socket_name("unix:" + path_), true, log_);
	auto Halted = std::async(std::launch::async, [&] { return S.halted(StopReason{}, T); });
	Client C(path_);
	ASSERT_TRUE(C.connected());
	EXPECT_EQ(C.ask("QStartNoAckMode", 2), "+" + framed("OK"));
	C.send(framed("c") + "\x03");
	ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(Halted.get().kind, Resume::Continue);
	EXPECT_TRUE(S.halt_wanted());
	StopReason Interrupted;
	Interrupted.kind = StopReason::Interrupt;
	Halted = std::async(std::launch::async, [&] { return S.halted(Interrupted, T); });
	EXPECT_EQ(C.read(16), framed("T02thread:1;"));
	C.send(framed("D"));
	EXPECT_EQ(C.read(6), framed("OK"));
	ASSERT_EQ(Halted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

} // namespace
