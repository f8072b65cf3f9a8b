// Files in tests: reading back what a program wrote, and a scratch directory of a test's own
// (CTest runs tests side by side).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace qt {

// Everything written to F; closes it.
inline std::string slurp(std::FILE *F)
{
	std::rewind(F);
	std::string Text;
	char Buf[4096];
	size_t N;
	while ((N = std::fread(Buf, 1, sizeof Buf, F)) > 0) {
		Text.append(Buf, N);
	}
	std::fclose(F);
	return Text;
}

inline std::string read_file(const std::string &Path)
{
	std::ifstream In(Path, std::ios::binary);
	std::stringstream S;
	S << In.rdbuf();
	return S.str();
}

inline void write_file(const std::string &Path, const std::string &Text)
{
	std::ofstream(Path, std::ios::binary) << Text;
}

// The last line of Text, with its line break.
inline std::string last_line(const std::string &Text)
{
	const size_t From = Text.rfind('\n', Text.size() >= 2 ? Text.size() - 2 : 0);
	return From == std::string::npos ? Text : Text.substr(From + 1);
}

// A fresh directory named after the running test and this process.
inline std::string scratch_dir()
{
	std::string Name = testing::UnitTest::GetInstance()->current_test_info()->name();
	std::replace(Name.begin(), Name.end(), '/', '_');
	const std::string Dir = testing::TempDir() + "qmb512-" + std::to_string(::getpid()) + "-" + Name + "/";
	std::filesystem::remove_all(Dir);
	std::filesystem::create_directories(Dir);
	return Dir;
}

} // namespace qt
