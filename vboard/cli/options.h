// qmb512-vboard's options: one table of rows, from which both the parser and the usage text
// come. Each option takes its value as the next argument or after '=' (--request=0x5).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/operator.h"
#include "cli/console_port.h"
#include "cli/usage.h"
#include "trace/access_trace.h"

namespace vb {

struct Options {
	std::string scenario;
	std::string image; // a board image to run instead of the built-in firmware
	std::vector<u32> requests;
	std::optional<u64> max_ticks;
	std::optional<OperatorMode> operator_mode;
	std::string pl_uart; // "-": standard error
	std::string console; // as given; empty: the default (standard output)
	// The UARTs' ports for terminal programs and station software (none: the console on
	// standard output, the PL UART as pl_uart says), and whether the run waits for a client
	// on each before it starts.
	std::optional<PortName> console_port, pl_uart_port;
	bool console_wait = false;
	// Virtual seconds per host second; 0: --no-realtime; none: as the run's parties ask.
	std::optional<double> realtime;
	std::string json, junit, trace, vcd, timeline;
	std::string code_coverage; // an LCOV tracefile of the firmware's lines the run reached
	TraceFilter trace_filter;
	std::string gdb;       // where the GDB remote server listens (tcp:PORT, tcp:HOST:PORT, unix:PATH)
	bool gdb_wait = false; // the core waits at its first instruction for the client
	bool help = false;
	bool version = false;
};

// Throws UsageError.
Options parse_options(int Argc, const char *const *Argv);

// The help text; TraceNames: the names --trace-device takes.
std::string usage(const std::vector<std::string> &TraceNames);

} // namespace vb
