// Terminal console, internal: the factory that default_console() uses.
#pragma once

#include "zem/screen/console.h"

namespace zem {

// The terminal console on the controlling terminal, or nullptr when the
// process has none.
Console* tty_console_create();

}  // namespace zem
