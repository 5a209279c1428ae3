// The showcase clicked: on its customer form each click, wheel step and
// drag on the bar and the pull-downs leaves the screen the keys it stands
// for leave; while the slides play (ALT opens nothing) a click does nothing.
#include <gtest/gtest.h>

#include "programs/screens.h"
#include "showcase/showcase.h"

namespace zem::test {
namespace {

void showcase_main() {
  zem_initalize();
  zem_setup();
  title_and_tour();
  option_loop();
}

// F3 during the slide show's title: the customer form, with ALT and F1.
constexpr const char* kForm = "<wait 20000><F3>";

// "File" has its title in columns 3..6 and its pull-down in columns 1..21
// (separators on rows 9, 11 and 14); "Enter" its title in columns 9..13
// and its pull-down in columns 7..29: "Master records" on row 3, "Enter
// data" on row 6, a separator on row 5.
class ShowcaseClicked : public ::testing::TestWithParam<AsKeys> {};

TEST_P(ShowcaseClicked, SameScreenAsTheKeys) {
  const AsKeys& c = GetParam();
  std::string by_keys = screen_after(showcase_main, std::string(kForm) + c.keys);
  EXPECT_EQ(screen_after(showcase_main, std::string(kForm) + c.pointer), by_keys);
  EXPECT_NE(screen_after(showcase_main, kForm), by_keys) << "the keys change the screen";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseClicked,
    ::testing::Values(
        AsKeys{"BarTitle", "<click 1,10>", "<Alt><Right><Enter>"},
        AsKeys{"Option", "<click 1,10><click 6,12>Smith",
               "<Alt><Right><Enter><Down><Down><Enter>Smith"},
        AsKeys{"OutsideIsEsc", "<click 1,3><click 24,70>Smith", "<Alt><Enter><Esc>Smith"},
        AsKeys{"SeparatorDoesNothing", "<click 1,10><click 5,12>", "<Alt><Right><Enter>"},
        AsKeys{"HelpIsF1", "<click 1,72>", "<F1>"},
        AsKeys{"WheelWraps", "<click 1,3><wheel up 3,3><wheel up 3,3><Enter>",
               "<Alt><Enter><Up><Up><Enter>"},
        AsKeys{"DragAndRelease", "<drag 1,4 10,8>",
               "<Alt><Enter><Down><Down><Down><Down><Down><Down><Enter>"}));

// The slides: the bar is not on the screen and ALT opens nothing, so a
// click on row 1 opens nothing either; the key after it stops the show as
// it would alone.
TEST(ShowcaseClicked, ClicksDuringTheSlidesDoNothing) {
  const char* during = "<wait 20000>";
  EXPECT_EQ(screen_after(showcase_main, std::string(during) + "<click 1,3><click 1,75>x"),
            screen_after(showcase_main, std::string(during) + "x"));
}

}  // namespace
}  // namespace zem::test
