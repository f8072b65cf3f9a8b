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

class Scenario {
public:
	// Reads a scenario file; throws ScenarioError.
	static Scenario load(const std::string &Path);
	// Reads scenario text; Name stands for the file in errors.
	static Scenario parse(std::string_view Text, const std::string &Name);

	void configure(BoardConfig &Config) const;
	void setup(Board &B) const;

	// Used by the sections while the file is read.
	void add_configure(std::function<void(BoardConfig &)> Step) { configure_.push_back(std::move(Step)); }
	void add_setup(std::function<void(Board &)> Step) { setup_.push_back(std::move(Step)); }

private:
	std::vector<std::function<void(BoardConfig &)>> configure_;
	std::vector<std::function<void(Board &)>> setup_;
};

} // namespace vb
