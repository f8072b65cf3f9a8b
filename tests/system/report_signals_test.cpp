// qmb512-report ended from outside while it reads a capture or writes its reports, as the
// real program: a signal ends the reading with the reports of what came (status 128 + N);
// once the reading is over a signal or a closed pipe changes nothing, and a second signal
// ends the program at once without leaving a hidden file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "coverage/json_read.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using vb::coverage::parse_json;

std::string healthy_console() { return qt::read_file(std::string(QMB_SOURCE_DIR) + "/scenarios/healthy.console"); }

// The healthy console into the DRAM test, which then prints on and on: a capture whose
// reports take a while to write.
std::string long_capture()
{
	const std::string Healthy = healthy_console();
	std::string Capture = Healthy.substr(0, Healthy.find("QMB512 - DRAM Test") + 2000);
	const std::string Line = std::string(1000, 'x') + "\r\n";
	for (int i = 0; i < 30000; ++i) {
		Capture += Line;
	}
	return Capture;
}

using qt::last_line;

struct SignalCase {
	const char *name;
	int signal;
};

void PrintTo(const SignalCase &C, std::ostream *Os) { *Os << C.name; }

class ReportEndedBySignal : public ::testing::TestWithParam<SignalCase> {};

// The capture on standard input, from a program that has not closed it: the test the board
// was in is cut off where the signal came, as on a live line.
TEST_P(ReportEndedBySignal, WhileReadingWritesTheReportsOfWhatCame)
{
	const std::string Dir = qt::scratch_dir();
	const std::string Name = GetParam().name;
	int In[2], Out[2];
	ASSERT_EQ(::pipe2(In, O_CLOEXEC), 0);
	ASSERT_EQ(::pipe2(Out, O_CLOEXEC), 0);
	const pid_t Pid = qt::spawn(QMB_REPORT_EXE, {"-", "--json", Dir + "r.json", "--junit", Dir + "r.xml"},
				    qt::Streams{Out[1], Dir + "err", In[0]});
	::close(In[0]);
	::close(Out[1]);
	const std::string Healthy = healthy_console();
	const std::string Part = Healthy.substr(0, Healthy.find("QMB512 - DRAM Test") + 2000);
	ASSERT_EQ(::write(In[1], Part.data(), Part.size()), static_cast<ssize_t>(Part.size()));
	int Waiting = 1;
	for (int i = 0; i < 3000 && ::ioctl(In[1], FIONREAD, &Waiting) == 0 && Waiting > 0; ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ASSERT_EQ(Waiting, 0) << "the capture was never read";
	::kill(Pid, GetParam().signal);
	EXPECT_EQ(qt::exit_status(Pid), 128 + GetParam().signal) << qt::read_file(Dir + "err");
	::close(In[1]);
	std::string Lines;
	char Buf[4096];
	for (ssize_t N; (N = ::read(Out[0], Buf, sizeof Buf)) > 0;) {
		Lines.append(Buf, static_cast<size_t>(N));
	}
	::close(Out[0]);
	EXPECT_EQ(last_line(Lines), "qmb512-report: capture read until " + Name + " (cut off): reading stopped by " + Name +
					    " inside DRAM, before its verdict line, in DRAM of batch 1\n");
	const auto Json = parse_json(qt::read_file(Dir + "r.json"));
	EXPECT_EQ(Json["batches"].items.at(0)["tests"].items.at(3)["cut_off"].text, "reading stopped by " + Name + " before its verdict line");
	EXPECT_NE(qt::read_file(Dir + "r.xml").find("<error message=\"reading stopped by " + Name + " before its verdict line\" type=\"cut off\">"),
		  std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Report, ReportEndedBySignal,
			 ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGHUP", SIGHUP}),
			 [](const auto &Info) { return std::string(Info.param.name); });

// Its lines come after the reading, so a reader that closed its pipe on standard output
// (`| head -1`, here from the start) lost nothing it asked for: the status is the capture's.
TEST(Report, AClosedPipeOnStandardOutputChangesNothing)
{
	const std::string Dir = qt::scratch_dir();
	int Out[2];
	ASSERT_EQ(::pipe2(Out, O_CLOEXEC), 0);
	::close(Out[0]);
	const pid_t Pid = qt::spawn(QMB_REPORT_EXE, {std::string(QMB_SOURCE_DIR) + "/scenarios/healthy.console", "--json", Dir + "r.json"},
				    qt::Streams{Out[1], Dir + "err"});
	::close(Out[1]);
	EXPECT_EQ(qt::exit_status(Pid), 0) << qt::read_file(Dir + "err");
	EXPECT_EQ(qt::read_file(Dir + "err"), "");
	EXPECT_EQ(parse_json(qt::read_file(Dir + "r.json"))["batches"].items.at(0)["complete"].boolean, true);
}

// Starts the program on the long capture and stops it while it writes its JSON report: its
// hidden file is there and holds bytes (the check before reading makes an empty one, and
// removes it at once). Writing takes a fraction of a second, which the watch may miss on a
// busy machine: a run that ends before it is caught is started again. -1 if none was caught.
pid_t stopped_while_writing(const std::string &Dir)
{
	const auto Writing = [&] {
		for (const std::string &F : qt::hidden_files(Dir)) {
			std::error_code Ec;
			if (F.starts_with(".r.json.") && std::filesystem::file_size(Dir + F, Ec) > 0) {
				return true;
			}
		}
		return false;
	};
	for (int Attempt = 0; Attempt < 20; ++Attempt) {
		qt::write_file(Dir + "r.json", "kept");
		const pid_t Pid = qt::spawn(QMB_REPORT_EXE, {Dir + "capture.log", "--json", Dir + "r.json", "--junit", Dir + "r.xml"},
					    qt::Streams{-1, Dir + "err"});
		for (int Raw = 0; ::waitpid(Pid, &Raw, WNOHANG) == 0;) {
			if (Writing() && qt::stop(Pid)) {
				if (Writing()) {
					return Pid;
				}
				::kill(Pid, SIGCONT);
			}
		}
	}
	return -1;
}

struct WritingCase {
	const char *name;
	std::vector<int> signals; // sent while it is stopped, in this order
	int status;               // its exit status; 0: ended by one of the signals
	bool reports;             // written whole; else the JSON report's file keeps what it held
};

void PrintTo(const WritingCase &C, std::ostream *Os) { *Os << C.name; }

class ReportSignalWhileWriting : public ::testing::TestWithParam<WritingCase> {};

TEST_P(ReportSignalWhileWriting, LeavesNoHiddenFile)
{
	const WritingCase &C = GetParam();
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "capture.log", long_capture());
	const pid_t Pid = stopped_while_writing(Dir);
	ASSERT_GT(Pid, 0) << "never caught writing";
	for (const int Signal : C.signals) {
		::kill(Pid, Signal);
	}
	::kill(Pid, SIGCONT);
	const int Status = qt::exit_status(Pid);
	if (C.status != 0) {
		EXPECT_EQ(Status, C.status) << qt::read_file(Dir + "err");
	} else {
		EXPECT_TRUE(Status == 1000 + C.signals[0] || Status == 1000 + C.signals[1]) << Status;
	}
	const std::vector<std::string> Hidden = qt::hidden_files(Dir);
	EXPECT_TRUE(Hidden.empty()) << Hidden.front();
	if (C.reports) {
		EXPECT_EQ(parse_json(qt::read_file(Dir + "r.json"))["end"]["kind"].text, "cut off");
		EXPECT_TRUE(qt::read_file(Dir + "r.xml").ends_with("</testsuites>\n"));
	} else {
		EXPECT_EQ(qt::read_file(Dir + "r.json"), "kept");
	}
}

INSTANTIATE_TEST_SUITE_P(
	Report, ReportSignalWhileWriting,
	::testing::Values(WritingCase{"one_signal_changes_nothing", {SIGTERM}, 2, true},
			  WritingCase{"a_second_ends_at_once", {SIGINT, SIGTERM}, 0, false}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
