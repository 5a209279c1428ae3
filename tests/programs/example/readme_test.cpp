// The README's headless example, as the README shows it, on the example
// program.
#include <gtest/gtest.h>

#include "example/example.h"
#include "zem/screen/headless.h"  // the example's own #include is then a no-op
#include "zem/zem.h"

using namespace zem;

TEST(Readme, TheHeadlessExampleHoldsAsWritten) {
#include "readme_headless_example.inc"
}
