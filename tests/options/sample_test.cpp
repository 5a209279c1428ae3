// A small application run through the dispatcher on the headless console:
// two groups, a help window, and option switches by ALT, by function key
// and from inside help.
#include "options/options_test.h"

namespace zem::test {
namespace {

void screen(const char* title) {
  note(title);
  note(" ");
  clear_work_area();
  vf_at(5, 5);
  vf_puts(title);
  for (;;) wait_key();
}

void notes() { screen("notes"); }
void words() { screen("words"); }
void totals() { screen("totals"); }
void sums_open() { note("open "); }
void sums_close() { note("close "); }

void sample_help() {
  note("help ");
  vf_box(8, 20, 30, 3);
  vf_at(10, 24);
  vf_puts("F2 notes, F3 totals");
  wait_key();
  note("help-end ");
}

void sample_setup() {
  group("Text");
  option("Notes      F2");
  funct(notes);
  default_opt();
  option("Words");
  funct(words);
  group("Sums");
  init(sums_open);
  leave(sums_close);
  option("Totals     F3");
  funct(totals);
  option("Averages");
  help(sample_help);
}

using Sample = OptionTest;

TEST_F(Sample, SwitchesByFunctionKeyAltAndFromInsideHelp) {
  keys("<F3>");                            // function key: Totals
  keys("<F1><Alt><Enter><Down><Enter>");   // inside help: Words
  keys("<Alt><Right><Enter><Up><Enter>");  // ALT: Averages, not assigned
  calls().clear();
  RunResult r = run([] {
    sample_setup();
    option_loop();
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(calls(), "notes open totals help close words open ");
  EXPECT_EQ(current_option(), 4);
  EXPECT_EQ(text(10, 10, 39), "function for Averages not yet assigned.");
  EXPECT_EQ(text(25, 1, 9), "Averages ");
  EXPECT_EQ(text(1, 1, 16), "  Text  Sums    ");
}

TEST_F(Sample, HelpClosesAndTheOptionGoesOn) {
  keys("<F1>x<F2>");
  calls().clear();
  run([] {
    sample_setup();
    option_loop();
  });
  EXPECT_EQ(calls(), "notes help help-end ");
  EXPECT_EQ(text(5, 5, 5), "notes");
  EXPECT_FALSE(shows("F2 notes, F3 totals"));
}

TEST_F(Sample, AltXLeavesThroughTheGroupsLeave) {
  keys("<F3><0x2D00>");
  calls().clear();
  RunResult r = run([] {
    sample_setup();
    exit_funct([] { note("bye "); });
    option_loop();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(), "notes open totals close bye ");
}

}  // namespace
}  // namespace zem::test
