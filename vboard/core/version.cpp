#include "core/version.h"

namespace vb {

// The project's version, set by the build.
const char *version() { return QMB512_VERSION; }

} // namespace vb
