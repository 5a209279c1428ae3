#include "zem/screen/tty.h"

namespace zem {

Console* tty_console_create() { return nullptr; }

}  // namespace zem
