// The example's start screen drawn by the pixel renderer, compared pixel for
// pixel with its golden picture. On a difference the test writes the picture
// it drew and a diff (the pixels that differ in red over the golden one,
// dimmed) beside the test executable. ZEM_UPDATE_GOLDEN=1 rewrites the
// golden picture instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "example/example.h"
#include "tools/zem-shot/shot.h"
#include "zem/console/headless/headless.h"
#include "zem/console/pixels/pixels.h"
#include "zem/zem.h"

namespace zem {
namespace {

void example_main() {
  zem_initalize();
  zem_setup();
  option_loop();
}

TEST(PixelsGolden, ExampleStartScreen) {
  HeadlessConsole con;
  RunResult run = con.run(example_main);
  ASSERT_FALSE(run.exited);
  std::vector<std::uint16_t> cells(2000);
  for (int i = 0; i < 2000; ++i) cells[i] = con.cell(i);
  Screen screen;
  screen.cells = cells.data();
  screen.cursor_row = con.cursor_row();
  screen.cursor_col = con.cursor_col();
  Renderer r = render_screen(screen, {true, true});

  const std::string golden = std::string(ZEM_GOLDEN_DIR) + "/example_start.png";
  std::string error;
  if (const char* u = std::getenv("ZEM_UPDATE_GOLDEN"); u && *u == '1') {
    ASSERT_TRUE(write_png(golden, r.width(), r.height(), r.pixels(), &error)) << error;
    GTEST_SKIP() << "wrote " << golden;
  }
  int w = 0, h = 0;
  std::vector<std::uint8_t> want;
  ASSERT_TRUE(read_png(golden, w, h, want, &error)) << error;
  ASSERT_EQ(w, r.width());
  ASSERT_EQ(h, r.height());

  std::vector<std::uint8_t> diff(want.size());
  int differ = 0, first_x = -1, first_y = -1;
  const std::uint8_t* got = r.pixels();
  for (int i = 0; i < w * h; ++i) {
    const std::uint8_t* a = &want[i * 4];
    const std::uint8_t* b = &got[i * 4];
    bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    if (!same && differ++ == 0) first_x = i % w, first_y = i / w;
    diff[i * 4] = same ? a[0] / 4 : 255;
    diff[i * 4 + 1] = same ? a[1] / 4 : 0;
    diff[i * 4 + 2] = same ? a[2] / 4 : 0;
    diff[i * 4 + 3] = 255;
  }
  if (differ > 0) {
    const std::string out = std::string(ZEM_OUT_DIR) + "/example_start";
    write_png(out + ".actual.png", w, h, got, nullptr);
    write_png(out + ".diff.png", w, h, diff.data(), nullptr);
    ADD_FAILURE() << differ << " pixels differ, the first at x " << first_x << ", y " << first_y
                  << " (cell row " << first_y / 16 << ", column " << first_x / 9 << "); see " << out
                  << ".actual.png and .diff.png";
  }
}

}  // namespace
}  // namespace zem
