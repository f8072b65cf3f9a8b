// Scenario files: one TOML file describes the board and what happens to it. Each top-level
// key is a section read by code of its own (see section.h); the whole file is read and
// checked before the board is built, and what it asks for is applied in two steps: to the
// board's configuration, then to the models' back doors on the built board.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board.h"

namespace vb {

// A scenario file that cannot be used, with where and what.
struct ScenarioError {
	std::string file;
	unsigned line = 0; // 0: not tied to a line
	std::string field; // dotted path of the key ("core.affinity", "request[2].at"), or empty
	std::string what;
	// "file:line: field: what", escaped for a terminal, a long field cut
	std::string text() const;
};

// A check of the board when the run has ended: what the scenario expects of it.
struct EndCheck {
	std::string key; // the scenario key that states it ("flash.expect_contents")
	// Empty when the board holds what is expected, else what differs.
	std::function<std::string(Board &)> differs;
};

class Scenario {
public:
	// Reads a scenario file; throws ScenarioError.
	static Scenario load(const std::string &Path);
	// Reads scenario text; Name stands for the file in errors.
	static Scenario parse(std::string_view Text, const std::string &Name);

	void configure(BoardConfig &Config) const;
	void setup(Board &B) const;
	// The checks of the board at the end of the run, made from the board as set up (call
	// after setup, before the run).
	std::vector<EndCheck> end_checks(Board &B) const;

	// Used by the sections while the file is read.
	void add_configure(std::function<void(BoardConfig &)> Step) { configure_.push_back(std::move(Step)); }
	void add_setup(std::function<void(Board &)> Step) { setup_.push_back(std::move(Step)); }
	void add_end_check(std::function<EndCheck(Board &)> Make) { end_checks_.push_back(std::move(Make)); }

private:
	std::vector<std::function<void(BoardConfig &)>> configure_;
	std::vector<std::function<void(Board &)>> setup_;
	std::vector<std::function<EndCheck(Board &)>> end_checks_;
};

} // namespace vb
