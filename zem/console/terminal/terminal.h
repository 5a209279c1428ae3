// Terminal back end, internal: the factory that the back-end choice uses.
#pragma once

#include "zem/console/console.h"

namespace zem {

// The PC on the controlling terminal, or nullptr when the process has none.
Console* terminal_console_create();

}  // namespace zem
