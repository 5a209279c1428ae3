// A C application that declares zem's functions by their zem_ names alone
// (ZEM_NO_SHORT_NAMES) and has its own get, option and delay: both work side
// by side, and the form (its default-argument macros in the zem_ spelling)
// places its input as the short spelling does.
#include "c/prefixed.h"

#include <gtest/gtest.h>

#include "programs/screens.h"

namespace zem::test {
namespace {

TEST(CPrefixed, OwnShortNamesBesideZemsPrefixedOnes) {
  HeadlessConsole con;
  con.wait_ms(1).press(Key::Enter).type("Ann");  // the option picked from the bar
  RunResult r = con.run([] {
    zem_initalize();
    p_setup();
    option_loop();
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(text_at(con, 5, 5, 10), "own option");
  EXPECT_EQ(text_at(con, 6, 5, 2), "45");
  EXPECT_EQ(text_at(con, 8, 5, 9), "Name: Ann");  // the input behind the label
}

}  // namespace
}  // namespace zem::test
