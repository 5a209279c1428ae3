// zem-shot reads a screen dump back into the cells it was made from.
#include <gtest/gtest.h>

#include <string>

#include "tools/zem-shot/shot.h"
#include "zem/console/headless/headless.h"

namespace zem {
namespace {

TEST(ScreenDump, ReadsBackEveryByteAttributeAndTheCursor) {
  HeadlessConsole con;
  Cell* cells = con.video_segment(0xB800);
  for (int i = 0; i < 2000; ++i) {
    // Every byte, with attributes that run through all 256 values.
    cells[i] = static_cast<Cell>((i * 7 % 256) << 8 | (i % 256));
  }
  con.set_cursor(12, 34);
  DumpScreen d;
  std::string error;
  ASSERT_TRUE(parse_dump(con.dump(), d, &error)) << error;
  for (int i = 0; i < 2000; ++i) {
    Cell want = cells[i];
    if ((want & 0xFF) == 0) want |= 0x20;  // 00h and 20h are both a blank
    ASSERT_EQ(d.cells[i], want) << "cell " << i;
  }
  EXPECT_EQ(d.cursor_row, 12);
  EXPECT_EQ(d.cursor_col, 34);

  con.set_cursor(25, 0);  // hidden
  ASSERT_TRUE(parse_dump(con.dump() + "end script\n", d, &error)) << error;
  EXPECT_EQ(d.cursor_row, -1);
}

TEST(ScreenDump, NamesTheLineOfAMalformedDump) {
  HeadlessConsole con;
  const std::string good = con.dump();
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "a dump has 79 lines at least, this one 0"},
      {"screan" + good.substr(6), "line 1: expected \"screen\""},
      {good.substr(0, 7) + "x" + good.substr(7), "line 2: a screen row is 80 glyphs of UTF-8"},
      {good.substr(0, 7) + "\xE2\x82\xAC" + good.substr(8),  // the euro sign
       "line 2: a glyph outside code page 437"},
      {good.substr(0, good.find("foreground") + 11) + "G" +
           good.substr(good.find("foreground") + 12),
       "line 28: a colour row is 80 hex digits"},
      {good.substr(0, good.find("cursor")) + "cursor 1\n", "line 79: expected \"cursor ROW COL\""},
  };
  for (const Case& c : cases) {
    DumpScreen d;
    std::string error;
    EXPECT_FALSE(parse_dump(c.text, d, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace zem
