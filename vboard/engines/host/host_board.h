// The host engine on a board: the firmware compiled for the host calls the board through its
// seams while a SeamsScope makes the board their target. HostBoard is a board that is the
// target for its whole life, for tests and benchmarks that call firmware code straight away.
#pragma once

#include <functional>
#include <utility>

#include "core/board.h"
#include "seams.h"

namespace vb {

// A Firmware's entry (cli/cli.h) that runs Main, compiled for the host, on the board.
inline std::function<void(Board &)> host_entry(std::function<void()> Main)
{
	return [Main = std::move(Main)](Board &B) {
		const SeamsScope Scope(B);
		Main();
	};
}

class HostBoard : public Board {
public:
	explicit HostBoard(BoardConfig Config = {}) : Board(std::move(Config)) {}

private:
	SeamsScope scope_{static_cast<Board &>(*this)};
};

} // namespace vb
