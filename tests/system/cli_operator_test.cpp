// qmb512-vboard's operator and PL UART options: who answers the prompts, and where the PL
// UART's bytes go (never into the console on standard output).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "buttons.h"
#include "host_board.h"
#include "cli/cli.h"
#include "pl_uart.h"
#include "runner.h"
#include "support/files.h"

namespace {

constexpr TestEntry kTable[2] = {{"PL UART", pl_uart_test}, {"Buttons", buttons_test}};
const std::string kPlLines = "Testing UART\r\nHello world!\r\n";

struct Result {
	int status;
	std::string out;
	std::string err;
};

std::string contents(std::FILE *F)
{
	std::rewind(F);
	std::string Text;
	for (int Ch; (Ch = std::fgetc(F)) != EOF;) {
		Text.push_back(static_cast<char>(Ch));
	}
	std::fclose(F);
	return Text;
}

// In: where the interactive operator's keys would come from.
Result run(std::vector<const char *> Args, int In = STDIN_FILENO)
{
	Args.insert(Args.begin(), "qmb512-vboard");
	const vb::Firmware Fw{vb::host_entry([] { Runner_Serve(kTable, 2); }), {"PL UART", "Buttons"}};
	std::FILE *Out = std::tmpfile();
	std::FILE *Err = std::tmpfile();
	const int Status = vb::cli_main(static_cast<int>(Args.size()), Args.data(), Fw, Out, Err, In);
	return Result{Status, contents(Out), contents(Err)};
}

long lines(const std::string &Text) { return std::count(Text.begin(), Text.end(), '\n'); }

TEST(CliOperator, AutomaticByDefaultSoTheButtonsPass)
{
	for (const auto &Args : {std::vector<const char *>{"--request", "0x2"},
				 std::vector<const char *>{"--request", "0x2", "--operator", "auto"}}) {
		const Result R = run(Args);
		EXPECT_EQ(R.status, 0) << R.err;
		EXPECT_NE(R.err.find(": Buttons passed\n"), std::string::npos) << R.err;
	}
}

TEST(CliOperator, NoneLetsTheButtonWaitsRunOut)
{
	const Result R = run({"--request", "0x2", "--operator", "none"});
	EXPECT_EQ(R.status, 1);
	EXPECT_NE(R.err.find("result 0x80000002 at 15"), std::string::npos) << "about 150 s: " << R.err;
	EXPECT_NE(R.out.find("Press any button\r\nButton read timeout\r\n"), std::string::npos);
}

TEST(CliPlUart, NotShownUnlessAskedAndNeverOnStandardOutput)
{
	const Result Plain = run({"--request", "0x1"});
	EXPECT_EQ(Plain.status, 0);
	EXPECT_EQ(lines(Plain.err), 2) << "one batch line and the end line: " << Plain.err;
	// The console carries its own three lines, and the PL UART's two are not among them.
	EXPECT_NE(Plain.out.find("Testing UART\r\n115200,8,N,1\r\nHello world!\r\n\n\rPL UART Test PASSED!!"),
		  std::string::npos);
	EXPECT_EQ(Plain.out.find(kPlLines + "Hello"), std::string::npos);

	const std::string Path = testing::TempDir() + "pl-uart-" + std::to_string(::getpid()) + ".txt";
	const Result ToFile = run({"--request", "0x1", "--pl-uart", Path.c_str()});
	EXPECT_EQ(ToFile.status, 0);
	EXPECT_EQ(ToFile.out, Plain.out);
	EXPECT_EQ(ToFile.err, Plain.err);
	std::ifstream In(Path, std::ios::binary);
	std::stringstream Text;
	Text << In.rdbuf();
	EXPECT_EQ(Text.str(), kPlLines);
	std::remove(Path.c_str());
}

TEST(CliPlUart, DashPutsTheBytesOnStandardErrorAheadOfTheReport)
{
	const Result Plain = run({"--request", "0x1"});
	const Result R = run({"--request", "0x1", "--pl-uart", "-"});
	EXPECT_EQ(R.status, 0);
	EXPECT_EQ(R.out, Plain.out);
	EXPECT_EQ(R.err, kPlLines + Plain.err);
}

// On a terminal the PL UART's lines and the progress line share standard error: each PL UART
// line comes whole, after the progress line is cleared, never glued to it.
TEST(CliPlUart, DashOnATerminalNeverTearsTheProgressLine)
{
	int Master = -1;
	int Slave = -1;
	ASSERT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
	std::FILE *Err = ::fdopen(Slave, "w");
	std::FILE *Out = std::tmpfile();
	const char *Args[] = {"qmb512-vboard", "--request", "0x1", "--pl-uart", "-"};
	const vb::Firmware Fw{vb::host_entry([] { Runner_Serve(kTable, 2); }), {"PL UART", "Buttons"}};
	EXPECT_EQ(vb::cli_main(5, Args, Fw, Out, Err), 0);
	std::fclose(Err);
	std::fclose(Out);
	std::string Screen;
	char Buf[4096];
	for (ssize_t N; (N = ::read(Master, Buf, sizeof Buf)) > 0;) {
		Screen.append(Buf, static_cast<size_t>(N));
	}
	::close(Master);
	// The terminal turns each \n into \r\n.
	EXPECT_NE(Screen.find("\r\033[KTesting UART\r\r\nHello world!\r\r\n\r\033[K"), std::string::npos) << Screen;
	EXPECT_NE(Screen.find("\r\033[KPL UART (1 of 1), batch 1, request 0x00000001, at "), std::string::npos) << Screen;
}

TEST(CliOperator, BadValuesAreUsageErrors)
{
	for (const auto &Args : {std::vector<const char *>{"--operator", "sometimes"}, std::vector<const char *>{"--operator"},
				 std::vector<const char *>{"--pl-uart", "/nonexistent-dir/pl.txt"},
				 std::vector<const char *>{"--pl-uart", ""}}) {
		const Result R = run(Args);
		EXPECT_EQ(R.status, 64) << R.err;
		EXPECT_EQ(lines(R.err), 1) << R.err;
		EXPECT_TRUE(R.out.empty());
	}
}

TEST(CliOperator, InteractiveNeedsATerminalOnStandardInput)
{
	const int NotATerminal = ::open("/dev/null", O_RDONLY);
	ASSERT_GE(NotATerminal, 0);
	const std::string Scenario = testing::TempDir() + "interactive-" + std::to_string(::getpid()) + ".toml";
	qt::write_file(Scenario, "operator = \"interactive\"\n[[request]]\nmask = 0x2\n");
	for (const auto &Args : {std::vector<const char *>{"--operator", "interactive", "--request", "0x2"},
				 std::vector<const char *>{"--scenario", Scenario.c_str()}}) {
		const Result R = run(Args, NotATerminal);
		EXPECT_EQ(R.status, 64);
		EXPECT_EQ(R.err, "qmb512-vboard: the interactive operator needs a terminal on standard input (see --help)\n");
		EXPECT_TRUE(R.out.empty());
	}
	// The command line wins over the file.
	const Result Auto = run({"--scenario", Scenario.c_str(), "--operator", "auto"}, NotATerminal);
	EXPECT_EQ(Auto.status, 0) << Auto.err;
	::close(NotATerminal);
	std::remove(Scenario.c_str());
}

} // namespace
