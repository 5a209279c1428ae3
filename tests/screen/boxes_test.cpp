/*
 * Draws whole areas of the 80 by 25 screen (boxes, stepped lines, cleared rows, ruler, character
 * chart) and saves and restores screen copies, then compares the result cell by cell. Rows and
 * columns count from 1, but the write position is 80 * (row - 1) + (column - 1). Checks inside
 * run() catch state that later calls change, such as the position; those after it read the
 * finished screen.
 */
#include "support/zem_test.h"

namespace zem::test {
namespace {

using Boxes = ZemTest;

TEST_F(Boxes, WorkAreaBox) {
  run([&] {
    vf_box(2, 1, 78, 21);
    EXPECT_EQ(vf_pos(), 80 * 2 + 1);  // row 3, column 2
    // The B_ slots point two rows and two columns past the box's corner: 2 + 2 = 4 and 1 + 2 = 3.
    EXPECT_EQ(get(B_ROW), 4);
    EXPECT_EQ(get(B_COL), 3);
    EXPECT_EQ(get(B_WIDTH), 78);
    EXPECT_EQ(get(B_HEIGHT), 21);
    EXPECT_EQ(get(W_ROW), 1);
    EXPECT_EQ(get(W_COL), 3);
  });
  EXPECT_EQ(con.row_text(2), "\xDA" + std::string(78, '\xC4') + "\xBF");
  for (int r = 3; r <= 23; ++r) {
    ASSERT_EQ(con.row_text(r), "\xB3" + std::string(78, ' ') + "\xB3") << r;
  }
  EXPECT_EQ(con.row_text(24), "\xC0" + std::string(78, '\xC4') + "\xD9");
  EXPECT_EQ(con.row_text(1), std::string(80, ' '));
  EXPECT_EQ(con.row_text(25), std::string(80, ' '));
}

TEST_F(Boxes, WidthIsCappedAndHeightZeroJoinsTheBorders) {
  run([&] {
    set_attr(0x47);
    // Width 100 is cut to 78, since two border columns must still fit in 80.
    vf_box(5, 1, 100, 0);
    EXPECT_EQ(get(B_WIDTH), 78);
    EXPECT_EQ(get(B_HEIGHT), 0);
  });
  EXPECT_EQ(con.row_text(5), "\xDA" + std::string(78, '\xC4') + "\xBF");
  EXPECT_EQ(con.row_text(6), "\xC0" + std::string(78, '\xC4') + "\xD9");
  EXPECT_EQ(con.attr_at(6, 80), 0x47);
}

TEST_F(Boxes, VfLineStepsDownAndReusesItsStep) {
  run([&] {
    vf_at(8, 14);
    vf_line("first", 2, 14);
    EXPECT_EQ(vf_pos(), 80 * 9 + 13);
    // A step of -1 repeats the last step and column: row 10 goes to row 12, then to row 14, column
    // 14.
    vf_line("second", -1);
    vf_line("third", -1, 70);  // the column argument is not used with -1
    EXPECT_EQ(vf_pos(), 80 * 13 + 13);
  });
  EXPECT_EQ(text(8, 14, 5), "first");
  EXPECT_EQ(text(10, 14, 6), "second");
  EXPECT_EQ(text(12, 14, 5), "third");
}

TEST_F(Boxes, VfLineAfterStartUpGoesToTheEndOfThePreviousRow) {
  run([&] {
    vf_at(5, 1);
    vf_line("abc", -1);
    // 319 is row 4, column 80: what row 5 gives with a step of 0 and a column of 0.
    EXPECT_EQ(vf_pos(), 80 * 4 - 1);
  });
}

TEST_F(Boxes, ClearRows) {
  run([&] {
    vf_at(4, 1);
    vf_repeat('x', 80);
    // With the last row above the first, the position still ends one row past the first: row 6, 80
    // * 5.
    vf_clear_rows(5, 4);
    EXPECT_EQ(vf_pos(), 80 * 5);
    vf_clear_rows(4, 4);
    EXPECT_EQ(vf_pos(), 80 * 4);
  });
  EXPECT_EQ(con.row_text(4), std::string(80, ' '));
}

TEST_F(Boxes, ClearWorkAreaBothWays) {
  run([&] {
    vf_at(1, 1);
    vf_repeat('b', 80);
    vf_at(25, 1);
    vf_repeat('s', 80);
    set(NO_BOX, 1);
    vf_at(10, 1);
    vf_puts("text");
    clear_work_area();
    EXPECT_EQ(vf_pos(), 160);
    // Checked here because the second clear would blank row 10 as well.
    EXPECT_EQ(con.row_text(10), std::string(80, ' '));
    set(NO_BOX, 0);
    clear_work_area();
    EXPECT_EQ(vf_pos(), 161);
  });
  EXPECT_EQ(con.row_text(1), std::string(80, 'b'));
  EXPECT_EQ(con.row_text(25), std::string(80, 's'));
  EXPECT_EQ(con.char_at(2, 1), 0xDA);
}

TEST_F(Boxes, Ruler) {
  run([&] {
    vf_ruler();
    EXPECT_EQ(vf_pos(), 81);
  });
  EXPECT_EQ(text(1, 2, 11), "23456789012");
  EXPECT_EQ(con.char_at(1, 1), '1');
  // Column 80 would give 0 as a column digit; the row digit holds the corners, 1 here and 5 on row
  // 25.
  EXPECT_EQ(con.char_at(1, 80), '1');
  EXPECT_EQ(con.char_at(25, 1), '5');
  EXPECT_EQ(con.char_at(25, 80), '5');
  EXPECT_EQ(text(25, 2, 3), "234");
  EXPECT_EQ(con.char_at(12, 1), '2');
  EXPECT_EQ(con.char_at(12, 80), '2');
  EXPECT_EQ(con.char_at(12, 2), ' ');
}

TEST_F(Boxes, CharChart) {
  run([&] {
    set_attr(0x10);
    vf_char_chart();
  });
  EXPECT_EQ(con.cell(0), 0x1020);
  EXPECT_EQ(con.cell(223), 0x10FF);
  EXPECT_EQ(con.cell(224), 0x1100);  // (224 + 32) div 256 = 1 added
  // For the last cell 1999 + 32 = 0x7EF, so character 0xEF with colour 0x17.
  EXPECT_EQ(con.cell(1999), (0x10 | ((1999 + 32) >> 8)) << 8 | ((1999 + 32) & 0xFF));
}

TEST_F(Boxes, ScreenCopies) {
  static Cell mine[kScreenCells];
  run([&] {
    vf_at(1, 1);
    vf_puts("top");
    vf_at(25, 1);
    vf_puts("bottom");
    vf_save_screen();
    vf_save(mine);
    int pos = vf_pos();
    vf_cls();
    vf_at(25, 1);
    vf_puts("status");
    vf_restore_rows();  // rows 1..24 back, row 25 keeps what is drawn
    EXPECT_EQ(text(1, 1, 3), "top");
    EXPECT_EQ(text(25, 1, 6), "status");
    vf_cls();
    // One cell comes back, the "t" of "top"; the indexes outside 0..1999 must leave the text
    // alone.
    vf_restore_cell(0);
    vf_restore_cell(-1);
    vf_restore_cell(2000);
    vf_restore_cell(32767);
    EXPECT_EQ(text(1, 1, 2), "t ");
    vf_restore(mine);
    EXPECT_EQ(text(25, 1, 6), "bottom");
    vf_cls();
    // The stored copy outlives the partial restores and can be used again.
    vf_restore_screen();
    EXPECT_EQ(text(25, 1, 6), "bottom");
    vf_setpos(pos);
  });
}

TEST_F(Boxes, TheCopyIsZeroUntilTheFirstSave) {
  run([&] { vf_restore_screen(); });
  // Zero means character 0 in colour 0, not a blank in the current colour.
  EXPECT_EQ(con.cell(0), 0);
  EXPECT_EQ(con.cell(1999), 0);
}

}  // namespace
}  // namespace zem::test
