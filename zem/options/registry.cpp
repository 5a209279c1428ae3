// Option registry: the tables, their reset, and the declaration functions.
#include "zem/core/internal.h"
#include "zem/options/internal.h"
#include "zem/screen/internal.h"

namespace zem {
namespace {
Registry g_reg;
}  // namespace

Registry& opt_reg() { return g_reg; }

bool opt_valid(int n) {
  return core_u16(n) >= 1 && core_u16(n) <= core_u16(g_reg.option_count);
}

void no_funct() {}

void reset_options() {
  Registry& r = g_reg;
  for (auto& f : r.fkey_op) f = 0;
  for (int g = 1; g < kGroupSlots; ++g) {
    r.g_init_fa[g] = no_funct;
    r.g_leave_fa[g] = no_funct;
    r.g_hot[g] = 0;
    r.g_col[g] = 1;
    r.g_width[g] = 0;
    r.g_lines[g] = 0;
  }
  r.exit_fn = no_funct;
  r.help_fn = no_funct;
  for (int i = 0; i < kOptionSlots; ++i) {
    r.o_init_fa[i] = no_funct;
    r.o_leave_fa[i] = no_funct;
    r.o_fa[i] = not_assigned;
    r.o_line[i] = 2;
    r.o_flags[i] = 0;
    r.o_hot[i] = 0;
    r.o_fkey[i] = 0;
  }
  r.pool_next = 0;
  scr_reset_paging();
  r.op = 0;
  r.group_no = 0;
  r.nop = -1;
}

}  // namespace zem
