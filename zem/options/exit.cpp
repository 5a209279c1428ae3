// The end of the ALT X exit path: the running option is left and the exit
// function runs (the key reader asks first; see exit_to_dos).
#include "zem/options/exit.h"

#include "zem/core/internal.h"
#include "zem/options/internal.h"
#include "zem/zem.h"

namespace zem {

void opt_exit_program() {
  Registry& reg = opt_reg();
  if (reg.running == 1 || reg.running == 2) {
    reg.o_leave_fa[reg.op]();
    reg.g_leave_fa[reg.group_no]();
  }
  core_w(COLOR) = core_w(C_DOS);
  vf_cls();
  vf_cursor(23, 1);
  reg.exit_fn();
  core_exit(0);
}

}  // namespace zem
