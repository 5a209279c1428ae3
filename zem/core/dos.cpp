// The DOS key services for application code: the unechoed read and the
// key test, past the key monitor.
#include "zem/zem.h"

namespace zem {

int zem_getch() { return console().dos_read_key(); }

int zem_kbhit() { return console().dos_key_available() ? 1 : 0; }

}  // namespace zem
