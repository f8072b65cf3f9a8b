// qmb512-vboard ended from outside, as the real program: a signal, a closed pipe on standard
// output, a full disk. The console is flushed, the reports of what ran are written (the
// running batch and test marked), the closing line says why, and the exit status follows the
// shell's convention (128 + the signal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/board_image.h"
#include "support/files.h"
#include "support/process.h"

namespace {

// Batches of the DRAM test, each about a third of a second of host time: a run that is
// certainly still going when the signal comes.
std::vector<std::string> long_run(const std::string &Dir)
{
	std::vector<std::string> Args = {"--json", Dir + "r.json", "--junit", Dir + "r.xml"};
	for (int i = 0; i < 60; ++i) {
		Args.insert(Args.end(), {"--request", "0x8"});
	}
	return Args;
}

// Starts the program with standard output on OutFd and standard error into Err; Ignored is a
// signal the program inherits as ignored (0: none), DataLimit its memory limit (0: none).
pid_t spawn(const std::vector<std::string> &Args, int OutFd, const std::string &Err, int Ignored = 0, rlim_t DataLimit = 0)
{
	return qt::spawn(QMB_VBOARD_EXE, Args, qt::Streams{OutFd, Err}, Ignored, DataLimit);
}

using qt::exit_status;
using qt::last_line;

// jq's answer to Filter over File, raw.
std::string jq(const std::string &Filter, const std::string &File)
{
	std::FILE *P = ::popen(("jq -j '" + Filter + "' " + File + " 2>&1").c_str(), "r");
	std::string Out;
	char Buf[4096];
	for (size_t N; (N = std::fread(Buf, 1, sizeof Buf, P)) > 0;) {
		Out.append(Buf, N);
	}
	::pclose(P);
	return Out;
}

bool has_jq() { return std::system("command -v jq >/dev/null 2>&1") == 0; }

struct SignalCase {
	const char *name;
	int signal;
};

void PrintTo(const SignalCase &C, std::ostream *Os) { *Os << C.name; }

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, FlushesTheConsoleAndWritesTheReportsOfWhatRan)
{
	if (!has_jq()) {
		GTEST_SKIP() << "jq is not installed";
	}
	const std::string Dir = qt::scratch_dir();
	const int Console = ::open((Dir + "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	const pid_t Pid = spawn(long_run(Dir), Console, Dir + "err");
	::close(Console);
	// The first of the console's buffers reaches the file during the first DRAM test.
	for (int i = 0; i < 3000 && qt::read_file(Dir + "console").empty(); ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	::kill(Pid, GetParam().signal);
	EXPECT_EQ(exit_status(Pid), 128 + GetParam().signal);

	const std::string Name = GetParam().name;
	const std::string Err = qt::read_file(Dir + "err");
	const std::string Batch = jq(".end.batch", Dir + "r.json");
	EXPECT_EQ(last_line(Err).find("qmb512-vboard: run ended at "), 0U) << Err;
	EXPECT_NE(last_line(Err).find(" s (interrupted): ended by " + Name + ", in DRAM of batch " + Batch + "\n"), std::string::npos)
		<< Err;
	EXPECT_EQ(jq(".end.kind + \" \" + .end.reason + \" \" + .end.test", Dir + "r.json"), "interrupted ended by " + Name + " DRAM");
	EXPECT_EQ(jq(".batches[-1].complete", Dir + "r.json"), "false");
	// Everything the firmware printed is on standard output, up to the last byte of the
	// test it was stopped in.
	const std::string Text = qt::read_file(Dir + "console");
	const std::string Stopped = jq(".batches[-1].tests[0].console", Dir + "r.json");
	ASSERT_GT(Stopped.size(), 10U);
	EXPECT_EQ(Text.substr(Text.size() - std::min(Text.size(), Stopped.size())), Stopped);
	const std::string Xml = qt::read_file(Dir + "r.xml");
	EXPECT_NE(Xml.find("<error message=\"ended by " + Name + " (at "), std::string::npos) << Xml;
	EXPECT_NE(Xml.find("type=\"interrupted\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cli, EndedBySignal,
			 ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGHUP", SIGHUP}),
			 [](const auto &Info) { return std::string(Info.param.name); });

// A board image whose Clocks test spins on a register, reaching nothing, still ends at the
// first signal like any run: its virtual time moves with its instructions, and the board
// looks for the signal as it charges them.
class ImageEndedBySignal : public qt::BoardImageTest {};

TEST_F(ImageEndedBySignal, ASpinThatReachesNothingEndsWithTheReports)
{
	if (!has_jq()) {
		GTEST_SKIP() << "jq is not installed";
	}
	const std::string Dir = qt::scratch_dir();
	const std::string Image = qt::patched_image_file(Dir, "spin.elf", qt::image_symbol("clocks_test"),
							 {0x91000529 /* add x9, x9, #1 */, 0x17FFFFFF /* b .-4 */});
	// The console on a socket, whose client has each byte as the board sends it: the test's
	// banner there says that the spin has begun.
	const std::string Socket = Dir + "console.sock";
	const pid_t Pid = spawn({"--image", Image, "--request", "0x1", "--json", Dir + "r.json", "--console", "unix:" + Socket,
				 "--console-wait", "--no-realtime"},
				-1, Dir + "err");
	const int Client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un A{};
	A.sun_family = AF_UNIX;
	Socket.copy(A.sun_path, sizeof A.sun_path - 1);
	bool Connected = false;
	for (int i = 0; i < 3000 && !(Connected = ::connect(Client, reinterpret_cast<const sockaddr *>(&A), sizeof A) == 0); ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ASSERT_TRUE(Connected) << qt::read_file(Dir + "err");
	std::string Console;
	char Buf[4096];
	for (ssize_t N; Console.find("Clocks Test") == std::string::npos && (N = ::read(Client, Buf, sizeof Buf)) > 0;) {
		Console.append(Buf, static_cast<size_t>(N));
	}
	ASSERT_NE(Console.find("Clocks Test"), std::string::npos) << Console;
	::kill(Pid, SIGINT);
	for (ssize_t N; (N = ::read(Client, Buf, sizeof Buf)) > 0;) {
		Console.append(Buf, static_cast<size_t>(N));
	}
	::close(Client);
	EXPECT_EQ(exit_status(Pid), 128 + SIGINT);
	const std::string Err = qt::read_file(Dir + "err");
	EXPECT_NE(last_line(Err).find(" s (interrupted): ended by SIGINT, in Clocks of batch 1\n"), std::string::npos) << Err;
	EXPECT_EQ(jq(".end.kind + \" \" + .end.test", Dir + "r.json"), "interrupted Clocks");
}

// A second signal ends the program at once, and takes the hidden files of the reports not yet
// in place with it: a file of a report's name keeps what it held. The two signals come while
// the program is stopped, so that the second is there before the first has been acted on.
TEST(Cli, ASecondSignalEndsAtOnceLeavingNoHiddenFile)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "r.json", "kept");
	const int Console = ::open((Dir + "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	std::vector<std::string> Args = long_run(Dir);
	Args.insert(Args.end(), {"--vcd", Dir + "r.vcd", "--timeline", Dir + "r.svg"});
	const pid_t Pid = spawn(Args, Console, Dir + "err");
	::close(Console);
	for (int i = 0; i < 3000 && qt::read_file(Dir + "console").empty(); ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ASSERT_TRUE(qt::stop(Pid));
	::kill(Pid, SIGINT);
	::kill(Pid, SIGTERM);
	::kill(Pid, SIGCONT);
	const int Status = exit_status(Pid); // by the one of the two that came second
	EXPECT_TRUE(Status == 1000 + SIGINT || Status == 1000 + SIGTERM) << Status << qt::read_file(Dir + "err");
	const std::vector<std::string> Hidden = qt::hidden_files(Dir);
	EXPECT_TRUE(Hidden.empty()) << Hidden.front();
	EXPECT_EQ(qt::read_file(Dir + "r.json"), "kept");
}

// Under a memory limit a run whose reports keep a console that prints for hours ends where it
// was when it cannot allocate, and reports as any stopped run does, with a status of its own.
TEST(Cli, RunningOutOfMemoryEndsTheRunWithItsReports)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the sanitizers' allocator does not run out under a data limit as the program's does";
#endif
	if (!has_jq()) {
		GTEST_SKIP() << "jq is not installed";
	}
	const std::string Dir = qt::scratch_dir();
	const int Console = ::open("/dev/null", O_WRONLY);
	const pid_t Pid = spawn({"--scenario", std::string(QMB_SOURCE_DIR) + "/scenarios/dram_shorted_address_lines.toml", "--max-time",
				 "1e6", "--json", Dir + "r.json", "--junit", Dir + "r.xml"},
				Console, Dir + "err", 0, 96U << 20);
	::close(Console);
	EXPECT_EQ(exit_status(Pid), 5) << qt::read_file(Dir + "err");
	EXPECT_NE(last_line(qt::read_file(Dir + "err")).find(" s (out of memory): the host ran out of memory, in DRAM of batch 1\n"),
		  std::string::npos)
		<< qt::read_file(Dir + "err");
	EXPECT_EQ(jq(".end.kind + \": \" + .end.reason + \", \" + .end.test", Dir + "r.json"), "out of memory: the host ran out of memory, DRAM");
	EXPECT_GT(std::stoul(jq(".batches[0].tests[0].console | length", Dir + "r.json")), 1UL << 20) << "what it printed so far";
	EXPECT_NE(qt::read_file(Dir + "r.xml").find("type=\"out of memory\""), std::string::npos);
}

// SIGHUP comes while the run is certainly going (its console has begun to reach the file), and
// leaves it going: the SIGINT after it is what ends it.
TEST(Cli, ASignalIgnoredFromTheStartStaysIgnored)
{
	const std::string Dir = qt::scratch_dir();
	const int Console = ::open((Dir + "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	const pid_t Pid = spawn(long_run(Dir), Console, Dir + "err", SIGHUP);
	::close(Console);
	for (int i = 0; i < 3000 && qt::read_file(Dir + "console").empty(); ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	// Were SIGHUP caught, the SIGINT after it would be a second signal, and end the program
	// at once by itself.
	ASSERT_EQ(::kill(Pid, SIGHUP), 0);
	ASSERT_EQ(::kill(Pid, SIGINT), 0);
	EXPECT_EQ(exit_status(Pid), 128 + SIGINT) << qt::read_file(Dir + "err");
	EXPECT_NE(last_line(qt::read_file(Dir + "err")).find("(interrupted): ended by SIGINT, in DRAM of batch "), std::string::npos)
		<< qt::read_file(Dir + "err");
}

TEST(Cli, AClosedPipeOnStandardOutputEndsTheRunWithItsReports)
{
	if (!has_jq()) {
		GTEST_SKIP() << "jq is not installed";
	}
	const std::string Dir = qt::scratch_dir();
	int Pipe[2];
	ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0); // the program holds no read end of its own
	const pid_t Pid = spawn(long_run(Dir), Pipe[1], Dir + "err");
	::close(Pipe[1]);
	char Head[100];
	EXPECT_EQ(::read(Pipe[0], Head, sizeof Head), static_cast<ssize_t>(sizeof Head)); // as `| head -c 100` does
	::close(Pipe[0]);
	EXPECT_EQ(exit_status(Pid), 128 + SIGPIPE);
	const std::string Err = qt::read_file(Dir + "err");
	EXPECT_NE(last_line(Err).find("(interrupted): ended by SIGPIPE: a reader closed its pipe, in DRAM of batch "),
		  std::string::npos)
		<< Err;
	EXPECT_EQ(jq(".end.kind", Dir + "r.json"), "interrupted");
	EXPECT_NE(qt::read_file(Dir + "r.xml").find("</testsuites>\n"), std::string::npos);
}

// The order decides: a pipe closed while the board runs ends the run (above); one closed
// once the run is over, seen when the console's last bytes are flushed, changes nothing the
// reports say, and the exit status is theirs. Here the reader is gone from the start, but
// the console of one short test fits in the stream's buffer, which is written only after the
// run.
TEST(Cli, APipeSeenClosedAfterTheRunLeavesItsRecord)
{
	if (!has_jq()) {
		GTEST_SKIP() << "jq is not installed";
	}
	const std::string Dir = qt::scratch_dir();
	int Pipe[2];
	ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
	::close(Pipe[0]);
	const pid_t Pid = spawn({"--request", "0x4", "--json", Dir + "r.json", "--junit", Dir + "r.xml"}, Pipe[1], Dir + "err");
	::close(Pipe[1]);
	EXPECT_EQ(exit_status(Pid), 0) << qt::read_file(Dir + "err");
	EXPECT_EQ(jq(".end.kind + \": \" + .end.reason", Dir + "r.json"), "finished: every request served");
	EXPECT_EQ(qt::read_file(Dir + "r.xml").find("<error"), std::string::npos);
	const std::string End = last_line(qt::read_file(Dir + "err"));
	EXPECT_EQ(End.substr(End.find(" s (")), " s (finished): every request served\n") << End;
}

// A console that could not be written is an error that every report shows, as the exit status does.
TEST(Cli, AFullDiskOnStandardOutputIsAnErrorInEveryReport)
{
	const std::string Dir = qt::scratch_dir();
	const int Full = ::open("/dev/full", O_WRONLY);
	if (Full < 0) {
		GTEST_SKIP() << "no /dev/full";
	}
	const pid_t Pid = spawn({"--request", "0x1", "--json", Dir + "r.json", "--junit", Dir + "r.xml", "--timeline", Dir + "r.svg"}, Full,
				Dir + "err");
	::close(Full);
	EXPECT_EQ(exit_status(Pid), 64);
	const std::string Err = qt::read_file(Dir + "err");
	EXPECT_EQ(Err.find("qmb512-vboard: cannot write standard output: No space left on device\n"), 0U) << Err;
	EXPECT_NE(Err.find("(finished): every request served\n"), std::string::npos) << Err;
	const std::string Lost = "every request served; the console is not whole: cannot write standard output: No space left on device";
	const std::string Json = qt::read_file(Dir + "r.json");
	EXPECT_NE(Json.find("\"kind\": \"finished\", \"reason\": \"" + Lost + "\""), std::string::npos) << Json;
	const std::string Xml = qt::read_file(Dir + "r.xml");
	EXPECT_NE(Xml.find("failures=\"0\" errors=\"1\""), std::string::npos) << Xml;
	EXPECT_NE(Xml.find("<testcase name=\"run\" classname=\"command line\" time=\""), std::string::npos) << Xml;
	EXPECT_NE(Xml.find("<error message=\"" + Lost + " (at "), std::string::npos) << Xml;
	EXPECT_NE(Xml.find("type=\"console\"/>"), std::string::npos) << Xml;
	EXPECT_NE(qt::read_file(Dir + "r.svg").find("fill=\"#d9534f\">qmb512-vboard run of command line: finished at "), std::string::npos);
}

} // namespace
