// The key monitor behind every key wait: ALT opens the option bar and its
// pull-downs, F2..F9 start their options, F1 calls help, and a pick made
// while the dispatcher runs switches options by throwing OptionSwitch.
// Also the default option function, not_assigned.
#include "zem/core/internal.h"
#include "zem/keys/internal.h"
#include "zem/options/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

constexpr int kF1 = ZEM_SCAN_F1, kF10 = ZEM_SCAN_F10;
constexpr int kPickedAgain = 99;

bool dispatching() {
  const Registry& r = opt_reg();
  return r.running == 1 || r.running == 2;
}

}  // namespace

int monitor(int mode) {
  Registry& r = opt_reg();
  r.pull_state = 0;
  key_bar_open() = 0;
  for (;;) {
    int clicked = 0;  // the group whose title was clicked
    bool pointer = false;
    if (key_bar_open() == 0) {
      next_input(mode);
      r.pull_state = 0;
      key_bar_open() = 0;
      if (const PointerEvent* e = mouse_event()) {
        // A click on a title opens its pull-down, where ALT would open the
        // bar; on "F1=Help" it is F1. Anything else is not for the menus.
        pointer = true;
        if (e->pressed() && core_w(NO_ALT) == 0) clicked = bar_title_at(e->row, e->col);
        if (clicked != 0) {
          key_bar_open() = 1;
        } else if (e->pressed() && bar_help_at(e->row, e->col)) {
          key_slots(ZEM_SCAN_F1 << 8);
        } else {
          mouse_unused();
          continue;
        }
      }
    }
    if (!pointer && (core_w(IK_CODE) & ZEM_ALT) != 0 && core_w(NO_ALT) == 0) key_bar_open() = 1;
    save_state();
    if (key_bar_open() != 0) {
      option_bar();
      vf_save_screen();
      bar_run(clicked);
      if (r.pull_state == 0) vf_restore_screen();
      restore_state();
    }
    if (r.pull_state != 0) {
      pull_select();
      vf_restore_screen();
      restore_state();
    }
    int ext = core_w(IK_EXT);
    if (core_w(IKEY) == 0 && ext >= kF1 && ext <= kF10 && dispatching()) {
      int n = r.fkey_op[ext - 58];
      if (opt_valid(n)) r.nop = core_word(n);
    }
    if (core_w(IKEY) == 0 && ext == kF1 && core_w(NO_HELP) == 0) {
      vf_save_screen();
      std::int16_t color = core_w(COLOR);
      normal();
      r.help_fn();
      vf_restore_screen();
      core_w(COLOR) = color;
    }
    if (!opt_valid(r.nop)) r.nop = r.op;
    if (r.nop != r.op && dispatching()) {
      option_bar();
      status_alt();
      throw OptionSwitch{};
    }
    if (key_bar_open() != 0) continue;
    if (r.pull_state == kPickedAgain) continue;
    return core_b(KEY);
  }
}

int wait_shift() { return monitor(0); }
int wait_key() { return monitor(1); }
int wait_digit() { return monitor(2); }

void not_assigned() {
  const Registry& r = opt_reg();
  normal();
  clear_work_area();
  vf_at(3, 72);
  vf_puts("ZEM 1.2");
  vf_at(22, 5);
  vf_puts("ZEM: option bar, pull-down menus and data-entry fields.");
  vf_at(23, 5);
  vf_puts("Give each option its function in your set-up function.");
  vf_at(10, 10);
  vf_puts("function for ");
  reverse();
  if (dispatching() && opt_valid(r.op)) vf_puts(r.o_text[r.op]);
  normal();
  vf_line(" not yet assigned.", 2, 10);
  vf_line("Use 'funct(function_name)' in zem_setup().", -1);
  vf_puts_cursor(any_key_text());
  wait_key();
  clear_work_area();
}

}  // namespace zem
