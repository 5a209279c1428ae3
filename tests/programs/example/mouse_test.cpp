// The example clicked: each click, wheel step and drag on its bar and
// pull-downs leaves the screen the keys it stands for leave.
#include <gtest/gtest.h>

#include "example/example.h"
#include "programs/screens.h"

namespace zem::test {
namespace {

void example_main() {
  zem_initalize();
  zem_setup();
  option_loop();
}

// "Update" has its title in columns 3..8 and its pull-down in columns
// 1..24: options on rows 3..6 and 8..10, the separator on row 7; "Other"
// has its title in columns 11..15 and its options on rows 3 and 4.
class ExampleClicked : public ::testing::TestWithParam<AsKeys> {};

TEST_P(ExampleClicked, SameScreenAsTheKeys) {
  const AsKeys& c = GetParam();
  const std::string start = "<wait 1>";
  std::string by_keys = screen_after(example_main, start + c.keys);
  EXPECT_EQ(screen_after(example_main, start + c.pointer), by_keys);
  EXPECT_NE(screen_after(example_main, start), by_keys) << "the keys change the screen";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExampleClicked,
    ::testing::Values(
        AsKeys{"BarTitle", "<click 1,12>", "<Alt><Right><Enter>"},
        AsKeys{"Option", "<click 1,3><click 5,10>", "<Alt><Enter><Down><Down><Enter>"},
        AsKeys{"OptionOfAnother", "<click 1,5><click 1,14><click 4,30>",
               "<Alt><Enter><Right><Down><Enter>"},
        AsKeys{"OutsideIsEsc", "<click 1,3><click 20,60>x", "<Alt><Enter><Esc>x"},
        AsKeys{"SeparatorDoesNothing", "<click 1,3><click 7,10>", "<Alt><Enter>"},
        AsKeys{"HelpIsF1", "<click 1,76>", "<F1>"},
        AsKeys{"WheelWraps", "<click 1,3><wheel up 5,5><Enter>", "<Alt><Enter><Up><Enter>"},
        AsKeys{"DragAndRelease", "<drag 1,12 4,20>", "<Alt><Right><Enter><Down><Enter>"}));

}  // namespace
}  // namespace zem::test
