#include "cli/outputs.h"

#include <array>
#include <stdexcept>

#include "cli/sockets.h"
#include "core/text.h"

namespace vb {

namespace {

struct Named {
	OutputFile file;
	StagedFile Outputs::*slot;
};

std::array<Named, 7> named(const Options &Opt)
{
	return {{{{"--pl-uart", Opt.pl_uart == "-" || Opt.pl_uart_port ? std::string() : Opt.pl_uart}, &Outputs::pl_uart},
		 {{"--json", Opt.json}, &Outputs::json},
		 {{"--junit", Opt.junit}, &Outputs::junit},
		 {{"--trace", Opt.trace}, &Outputs::trace},
		 {{"--vcd", Opt.vcd}, &Outputs::vcd},
		 {{"--timeline", Opt.timeline}, &Outputs::timeline},
		 {{"--code-coverage", Opt.code_coverage}, &Outputs::code_coverage}}};
}

} // namespace

void check_distinct(const Options &Opt, std::FILE *Out, std::FILE *Err)
{
	std::vector<OutputFile> Files;
	for (const Named &N : named(Opt)) {
		Files.push_back(N.file);
	}
	// The debugger's and the consoles' socket files are no outputs either.
	const auto Gdb = Opt.gdb.empty() ? std::nullopt : socket_name(Opt.gdb);
	const auto Socket = [](const std::optional<PortName> &Port) {
		return Port && !Port->pty && Port->socket.unix_path ? Port->socket.path : std::string();
	};
	check_outputs(Files,
		      {{"--scenario", Opt.scenario},
		       {"--image", Opt.image},
		       {"--gdb", Gdb && Gdb->unix_path ? Gdb->path : std::string()},
		       {"--console", Socket(Opt.console_port)},
		       {"--pl-uart", Socket(Opt.pl_uart_port)}},
		      {{"standard output", Out}, {"standard error", Err}});
}

Outputs::Outputs(const Options &Opt)
{
	for (const Named &N : named(Opt)) {
		if (N.file.path.empty()) {
			continue;
		}
		try {
			this->*N.slot = StagedFile(N.file.path);
		} catch (const std::runtime_error &E) {
			throw UsageError{"cannot write " + std::string(N.file.option) + " file " + quoted_path(N.file.path) + ": " + E.what()};
		}
	}
	if (trace) {
		static_cast<void>(std::setvbuf(trace.get(), nullptr, _IOFBF, 1 << 20));
	}
}

bool Outputs::commit(const Options &Opt, std::FILE *Err)
{
	bool Ok = true;
	for (const Named &N : named(Opt)) {
		StagedFile &F = this->*N.slot;
		if (!F) {
			continue;
		}
		const std::string Why = F.commit();
		if (!Why.empty()) {
			say_unwritable(Err, "qmb512-vboard", N.file, Why);
			Ok = false;
		}
	}
	return Ok;
}

} // namespace vb
