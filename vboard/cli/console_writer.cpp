#include "cli/console_writer.h"

#include <signal.h>

#include <cerrno>

#include "cli/interruptions.h"

namespace vb {

void ConsoleWriter::failed()
{
	if (error == 0) {
		error = errno != 0 ? errno : EIO;
		if (error == EPIPE) {
			Interruptions::note(SIGPIPE);
		}
	}
}

bool ConsoleWriter::finish()
{
	if (std::fflush(out) != 0) {
		failed();
	}
	return error == 0;
}

} // namespace vb
