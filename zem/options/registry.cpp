// Option registry: the tables, their reset, the run-time queries and the
// debugging aids.
#include "zem/core/internal.h"
#include "zem/options/internal.h"
#include "zem/screen/internal.h"

namespace zem {
namespace {
Registry g_reg;
}  // namespace

Registry& opt_reg() { return g_reg; }

namespace {
// Start-up: no option declared, none running or asked for, no pull-down.
[[maybe_unused]] const bool g_start_hooked = [] {
  core_start_hooks().options = [] {
    Registry& r = g_reg;
    r.running = 0;
    r.pull_state = 0;
    reset_options();
    r.op = 0;
    r.nop = 0;
    r.group_no = 0;
    r.bar_group = -1;
  };
  return true;
}();
}  // namespace

bool opt_valid(int n) { return core_u16(n) >= 1 && core_u16(n) <= core_u16(g_reg.option_count); }

bool opt_group_valid(int g) { return g >= 1 && g <= g_reg.group_count; }

bool opt_mono() { return core_w(VMODE) == 7; }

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

// ==== Run-time queries ======================================================

int current_option() { return g_reg.op; }

void next_option(int n) {
  if (opt_valid(n)) g_reg.nop = core_word(n);
}

// Before any option has started (op 0) there is no text to show.
void show_option() {
  if (opt_valid(g_reg.op)) vf_puts(g_reg.o_text[g_reg.op]);
}

int hot_duplicate() {
  const Registry& r = g_reg;
  if (r.op < 1 || r.op >= kOptionSlots || r.group_no < 0 || r.group_no >= kGroupSlots) return 0;
  int first = r.g_first[r.group_no];
  if (first < 1) first = 1;
  for (int j = first; j < r.op; ++j) {
    if (r.o_hot[j] == r.o_hot[r.op]) return 1;
  }
  return 0;
}

// ==== Debugging aids ========================================================

void show_op() {
  core_printf("\nop=%d   nop=%d ", g_reg.op, g_reg.nop);
  core_dos_key();
}

void show_fa() {
  Registry& r = g_reg;
  // Each stored function in turn: its name, the call, a key.
  auto run = [](const char* fmt, int i, Fn f) {
    core_printf(fmt, i);
    f();
    core_dos_key();
  };
  for (int g = 1; g <= r.group_count; ++g) run("\n g_init_fa[%d] ", g, r.g_init_fa[g]);
  for (int g = 1; g <= r.group_count; ++g) run("\n g_leave_fa[%d] ", g, r.g_leave_fa[g]);
  for (int i = 1; i <= r.option_count; ++i) run("\n o_init_fa[%d] ", i, r.o_init_fa[i]);
  for (int i = 1; i <= r.option_count; ++i) run("\n o_leave_fa[%d] ", i, r.o_leave_fa[i]);
  for (int i = 1; i <= r.option_count; ++i) run("\n o_fa[%d] ", i, r.o_fa[i]);
  core_bell();
  core_dos_key();
  core_bell();
  core_dos_key();
}

}  // namespace zem
