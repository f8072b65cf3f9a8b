#include "cli/outputs.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <utility>

#include "core/text.h"

namespace vb {

namespace {

struct Named {
	const char *option;
	const std::string *path;
	OutputFile Outputs::*file; // null for the scenario
};

std::array<Named, 7> named(const Options &Opt)
{
	static const std::string None;
	return {{{"--scenario", &Opt.scenario, nullptr},
		 {"--pl-uart", Opt.pl_uart == "-" ? &None : &Opt.pl_uart, &Outputs::pl_uart},
		 {"--json", &Opt.json, &Outputs::json},
		 {"--junit", &Opt.junit, &Outputs::junit},
		 {"--trace", &Opt.trace, &Outputs::trace},
		 {"--vcd", &Opt.vcd, &Outputs::vcd},
		 {"--timeline", &Opt.timeline, &Outputs::timeline}}};
}

// What makes two names one file: device and inode of an existing file, else the path itself.
struct Identity {
	const char *who;
	std::string shown;
	bool exists;
	dev_t dev;
	ino_t ino;
	std::string path;
	bool same(const Identity &O) const { return exists == O.exists && (exists ? dev == O.dev && ino == O.ino : path == O.path); }
};

} // namespace

void check_distinct(const Options &Opt, std::FILE *Out, std::FILE *Err)
{
	std::vector<Identity> Seen;
	const auto add = [&](Identity Id) {
		for (const Identity &Other : Seen) {
			if (Id.same(Other)) {
				throw UsageError{std::string(Id.who) + " and " + Other.who + " name the same file " + quoted_path(Id.shown)};
			}
		}
		Seen.push_back(std::move(Id));
	};
	for (const Named &N : named(Opt)) {
		struct stat St;
		if (N.path->empty()) {
			continue;
		}
		if (::stat(N.path->c_str(), &St) == 0) {
			if (S_ISREG(St.st_mode)) {
				add(Identity{N.option, *N.path, true, St.st_dev, St.st_ino, {}});
			}
			continue; // a device or a pipe may take several streams
		}
		std::error_code Ec;
		const std::filesystem::path Full = std::filesystem::weakly_canonical(std::filesystem::absolute(*N.path, Ec), Ec);
		add(Identity{N.option, *N.path, false, 0, 0, Ec ? *N.path : Full.string()});
	}
	// Standard output and error only against the options: they may well be one file.
	const size_t Options = Seen.size();
	for (const auto &[Who, Stream] : {std::pair{"standard output", Out}, std::pair{"standard error", Err}}) {
		struct stat St;
		if (::fstat(::fileno(Stream), &St) != 0 || !S_ISREG(St.st_mode)) {
			continue;
		}
		const Identity Id{Who, "", true, St.st_dev, St.st_ino, {}};
		for (size_t i = 0; i < Options; ++i) {
			if (Id.same(Seen[i])) {
				throw UsageError{std::string(Seen[i].who) + " and " + Who + " name the same file " + quoted_path(Seen[i].shown)};
			}
		}
	}
}

Outputs::Outputs(const Options &Opt)
{
	for (const Named &N : named(Opt)) {
		if (N.file == nullptr || N.path->empty()) {
			continue;
		}
		try {
			this->*N.file = OutputFile(*N.path);
		} catch (const std::runtime_error &E) {
			throw UsageError{"cannot write " + std::string(N.option) + " file " + quoted_path(*N.path) + ": " + E.what()};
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
		OutputFile &F = N.file != nullptr ? this->*N.file : pl_uart;
		if (N.file == nullptr || !F) {
			continue;
		}
		const std::string Why = F.commit();
		if (!Why.empty()) {
			std::fprintf(Err, "qmb512-vboard: cannot write %s file %s: %s\n", N.option, quoted_path(*N.path).c_str(),
				     Why.c_str());
			Ok = false;
		}
	}
	return Ok;
}

} // namespace vb
