// The dispatcher loop: runs one option at a time with the init and leave
// functions of options and groups around it, and takes the key monitor's
// OptionSwitch when the user picks another option.
#include "zem/core/internal.h"
#include "zem/keys/internal.h"
#include "zem/options/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

// The default option. The application may set DEF_OPT at any time; a
// number that names no option counts as option 1.
int default_option() {
  if (!opt_valid(core_w(DEF_OPT))) core_w(DEF_OPT) = 1;
  return core_w(DEF_OPT);
}

}  // namespace

void option_loop() {
  Registry& r = opt_reg();
  mono_colors();
  core_w(TRACE) = 0;
  if (r.option_count < 1) core_exit(0);
  option_bar();
  read_shift();
  key_last_shift() = static_cast<std::uint8_t>(core_b(K_CODE));
  clear_work_area();
  r.op = core_word(default_option());
  r.nop = r.op;
  status_alt();

  // These two survive the switch: they live outside the pass.
  int previous_group = 0;
  bool jumped = false;
  vf_cursor(3, 3);
  r.running = 0;
  r.op = 0;
  // After a switch the pass goes on right behind the jump point.
  bool resume = false;

  for (;;) {
    try {
      if (!resume) {
        normal();
        if (!opt_valid(r.nop)) r.nop = core_word(default_option());
        if (r.running != 0) {
          if (!jumped) {
            r.op = 0;
            r.nop = core_word(default_option());
          }
          r.op = r.nop;
          r.group_no = r.o_group[r.op];
          status_alt();
          if (r.group_no != previous_group) {
            r.g_init_fa[r.group_no]();
            clear_keys();
          }
          previous_group = r.group_no;
          r.o_init_fa[r.op]();
          clear_keys();
          r.o_fa[r.op]();
        }
        clear_keys();
        jumped = false;
        // The jump point: from here on a switch comes back to this place.
        if (r.running == 0) r.running = 1;
      }
      resume = false;
      if (r.running == 1) {
        r.running = 2;
        continue;
      }
      r.o_leave_fa[r.op]();
      clear_keys();
      if (!jumped) {
        r.op = 0;
        r.nop = core_word(default_option());
      }
      if (r.o_group[r.nop] != previous_group) {
        r.g_leave_fa[r.group_no]();
        clear_keys();
      }
    } catch (const OptionSwitch&) {
      jumped = true;
      resume = true;
    }
  }
}

}  // namespace zem
