#include <new>

#include "support/zem_test.h"

namespace zem::test {
namespace {

using Writer = ZemTest;

TEST_F(Writer, AtClampsToTheScreen) {
  struct {
    int row, col, pos;
  } cases[] = {{1, 1, 0}, {25, 80, 1999}, {26, 1, 1920}, {25, 81, 1920},
               {0, 5, 0}, {1, 81, 80},    {-3, -3, 0},   {200, 1, 1920}};
  run([&] {
    for (auto& c : cases) {
      vf_at(c.row, c.col);
      EXPECT_EQ(vf_pos(), c.pos) << c.row << "," << c.col;
    }
  });
}

TEST_F(Writer, PutsWrapsOnlyOnEntryAndPutcRunsOffTheScreen) {
  run([&] {
    vf_setpos(1999);
    vf_putc('x');
    EXPECT_EQ(vf_pos(), 2000);
    vf_puts("");
    EXPECT_EQ(vf_pos(), 2000);  // an empty string changes nothing
    vf_putc('y');               // off the screen: nothing written
    EXPECT_EQ(vf_pos(), 2001);
    vf_puts("ab");  // a string starts again at the top-left cell
    EXPECT_EQ(vf_pos(), 2);
    vf_setpos(1998);
    vf_puts("LONG");  // runs on past the end without writing there
    EXPECT_EQ(vf_pos(), 2002);
    vf_setpos(-5);
    vf_puts("neg");  // a negative position is not reset
    EXPECT_EQ(vf_pos(), -2);
    vf_setpos(-3);
    EXPECT_EQ(vf_peek(), 0);
    vf_setpos(32767);
    vf_putc('z');  // wraps to -32768, off the screen
    EXPECT_EQ(vf_pos(), -32768);
  });
  EXPECT_EQ(text(1, 1, 3), "ab ");
  EXPECT_EQ(text(25, 79, 2), "LO");
  EXPECT_EQ(con.char_at(1, 4), ' ');  // "NG" went off the screen, not to the top
}

TEST_F(Writer, CharactersTakeTheColourAndHighBytesAddToIt) {
  run([&] {
    set_attr(0x4E);
    vf_putc('A');
    vf_putc(0x1C4);  // attribute bit 0 added
    vf_putc_at('q', 79);
    EXPECT_EQ(vf_pos(), 2);
    vf_setpos(0);
    EXPECT_EQ(vf_peek(), 'A');
  });
  EXPECT_EQ(con.cell(0), 0x4E41);
  EXPECT_EQ(con.cell(1), 0x4FC4);
  EXPECT_EQ(con.cell(79), 0x4E71);
}

TEST_F(Writer, CursorFollowUpClampsThePositionButNotTheCursor) {
  run([&] {
    vf_setpos(1999);
    vf_putc_cursor('x');
    EXPECT_EQ(vf_pos(), 1920);
    EXPECT_EQ(vf_where(), 2000);
  });
  EXPECT_FALSE(con.cursor_visible());
  EXPECT_EQ(con.cursor_row(), 25);
}

TEST_F(Writer, RepeatBlanksAndPad) {
  run([&] {
    vf_at(2, 1);
    EXPECT_EQ(vf_repeat('a', 0), 1);
    EXPECT_EQ(vf_repeat('b', 100), 80);
    EXPECT_EQ(vf_pos(), 80 + 81);
    vf_at(4, 1);
    vf_repeat('#', 10);
    vf_at(4, 1);
    for (int n : {0, -1, 81}) vf_blanks(n);
    EXPECT_EQ(vf_pos(), 240);
    vf_puts_pad("abc", 5);
    EXPECT_EQ(vf_pos(), 245);
    vf_puts_pad("xyz", 2);
    EXPECT_EQ(vf_pos(), 248);
    vf_setpos(2000);
    vf_puts_pad("", 3);  // the position is reset even for an empty string
    EXPECT_EQ(vf_pos(), 3);
  });
  EXPECT_EQ(con.char_at(2, 1), 'a');
  EXPECT_EQ(text(2, 2, 79), std::string(79, 'b'));
  EXPECT_EQ(con.char_at(3, 1), 'b');  // the 80th b
  EXPECT_EQ(text(4, 1, 10), "abc  xyz##");
}

TEST_F(Writer, ClearEolAndCls) {
  run([&] {
    vf_at(3, 1);
    vf_repeat('x', 80);
    vf_at(3, 70);
    set_attr(0x20);
    vf_clear_eol();
    EXPECT_EQ(vf_pos(), 80 * 2 + 69);
    vf_setpos(2000);
    vf_clear_eol();  // off the screen: nothing
  });
  EXPECT_EQ(text(3, 68, 3), "xx ");
  EXPECT_EQ(con.attr_at(3, 80), 0x20);
  EXPECT_EQ(con.attr_at(3, 69), 0x17);
  run([&] {
    set_attr(0x35);
    vf_at(9, 9);
    vf_cls();
    EXPECT_EQ(vf_pos(), 0);
  });
  for (int i = 0; i < kScreenCells; ++i) ASSERT_EQ(con.cell(i), 0x3520);
}

TEST_F(Writer, Numbers) {
  run([&] {
    vf_at(1, 1);
    vf_putnum(0);
    vf_space();
    vf_putnum(907);
    vf_space();
    vf_putnum(32767);
    vf_space();
    vf_putnum(-12);
    vf_at(2, 1);
    vf_repeat('#', 12);
    vf_at(2, 1);
    vf_putnum_right(42, 5);
    EXPECT_EQ(vf_pos(), 85);
    vf_putnum_right(0, 5);
    vf_putnum_right(12345, 2);  // runs on to the left
    vf_at(3, 1);
    vf_putbits(0xA5);
    EXPECT_EQ(vf_pos(), 169);
  });
  EXPECT_EQ(text(1, 1, 16), "0 907 32767 -12 ");
  EXPECT_EQ(text(2, 1, 12), "   42  12345");
  EXPECT_EQ(text(3, 1, 10), "1010 0101 ");
}

TEST_F(Writer, PutnumOfZeroUsesTheWrapRule) {
  run([&] {
    vf_setpos(2000);
    vf_putnum(0);
    EXPECT_EQ(vf_pos(), 1);
    vf_setpos(2000);
    vf_putnum(5);  // a digit is a plain vf_putc: off the screen
    EXPECT_EQ(vf_pos(), 2001);
  });
  EXPECT_EQ(con.char_at(1, 1), '0');
  EXPECT_EQ(con.char_at(1, 2), ' ');
}

TEST_F(Writer, Colours) {
  run([&] {
    set_color(WHITE ONBROWN);
    EXPECT_EQ(get(COLOR), 0x67);
    bright();
    EXPECT_EQ(get(COLOR), 0x6F);
    reverse();
    EXPECT_EQ(get(COLOR), 0x71);
    underline();
    EXPECT_EQ(get(COLOR), 0x1F);
    normal();
    EXPECT_EQ(get(COLOR), 0x17);
    set_attr(YELLOW ONBLUE);
    EXPECT_EQ(get(COLOR), 0x1E);
    set_color(ONRED);
    EXPECT_EQ(get(COLOR), 0x40);
  });
}

TEST(WriterMono, SetColorGivesTheNormalColour) {
  HeadlessOptions o;
  o.video_mode = 7;
  HeadlessConsole con(o);
  con.run([] {
    zem_initalize();
    set_color(0x4E);
    EXPECT_EQ(get(COLOR), 0x07);
    EXPECT_EQ(vf_cursor_pos(-1), 7);
  });
}

TEST_F(Writer, TracePagesEvery24Newlines) {
  con.wait_ms(1).type("k");
  RunResult r = run([&] {
    vf_newline();  // not counted without TRACE
    set(TRACE, 1);
    vf_at(1, 1);
    vf_puts("listing");
    for (int i = 0; i < 23; ++i) vf_newline();
    EXPECT_EQ(vf_pos(), 23 * 80);
    EXPECT_EQ(con.pending(), 1u);
    vf_newline();  // the 24th: prompt, key, cleared screen
    EXPECT_EQ(con.pending(), 0u);
    EXPECT_EQ(vf_pos(), 0);
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(con.char_at(1, 1), ' ');
  EXPECT_EQ(con.row_text(25), std::string(80, ' '));
}

TEST_F(Writer, MoreDrawsThePromptBrightAndClearsRow25) {
  // The prompt is read before the key is taken: stop the script there.
  RunResult r = run([&] { vf_more(); });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(text(25, 13, 49),
            std::string(17, '\xC4') + " Press any key " + std::string(17, '\xC4'));
  EXPECT_EQ(con.attr_at(25, 13), 0x1F);
  EXPECT_EQ(con.attr_at(25, 61), 0x1F);
  EXPECT_EQ(con.cursor_col(), 44);  // column 45, after "Press any key "
  EXPECT_EQ(con.cursor_row(), 24);
  EXPECT_STREQ(any_key_text(), "Press any key ");
}

TEST_F(Writer, MoreEndsWithRow25BlankInNormal) {
  con.wait_ms(1).type("x");
  run([&] {
    set_attr(0x40);
    vf_more();
    EXPECT_EQ(get(COLOR), 0x17);
    EXPECT_EQ(vf_pos(), 1920);
  });
  EXPECT_EQ(con.row_text(25), std::string(80, ' '));
  EXPECT_EQ(con.attr_at(25, 30), 0x17);
}

// A key without a character at the prompt is one key: nothing of it is
// left for the next prompt or the next key wait.
TEST_F(Writer, MoreTakesAFunctionKeyWhole) {
  con.wait_ms(1).press(Key::F1);
  bool second_returned = false;
  run([&] {
    vf_more();
    EXPECT_FALSE(console().dos_key_available());
    vf_more();  // waits: the script has no key left
    second_returned = true;
  });
  EXPECT_FALSE(second_returned);
}

TEST_F(Writer, SaveAndRestoreState) {
  run([&] {
    vf_cursor(5, 7);
    vf_at(10, 10);
    set_attr(0x2A);
    save_state();
    vf_cursor(20, 20);
    set_attr(0x11);
    vf_puts("elsewhere");
    restore_state();
    EXPECT_EQ(vf_pos(), 9 * 80 + 9);
    EXPECT_EQ(vf_where(), 4 * 80 + 6);
    EXPECT_EQ(get(COLOR), 0x2A);
  });
}

// A cursor put off the screen, as the option bar does with column 0, comes
// back off the screen: 80 * row + column would name a visible cell.
TEST_F(Writer, SaveAndRestoreStateKeepAHiddenCursorHidden) {
  run([&] {
    vf_cursor(8, 0);
    save_state();
    vf_cursor(3, 3);
    restore_state();
  });
  EXPECT_FALSE(con.cursor_visible());
  EXPECT_EQ(con.cursor_row(), 7);
  EXPECT_EQ(con.cursor_col(), 255);
}

// Rows and columns are not clamped, but none that lies off the screen
// shows the cursor on it (the BIOS takes bytes: 257 would be row 1).
TEST_F(Writer, CursorFarOffTheScreenIsHidden) {
  struct {
    int row, col;
  } cases[] = {{257, 1}, {1, 257}, {-255, 5}, {5, -255}, {600, 600}};
  for (auto& c : cases) {
    run([&] { vf_cursor(c.row, c.col); });
    EXPECT_FALSE(con.cursor_visible()) << c.row << "," << c.col;
  }
}

TEST_F(Writer, CursorIsNotClampedAndPosZeroLeavesAll) {
  run([&] {
    vf_cursor(8, 0);  // column 0: off the screen, hidden
    EXPECT_EQ(vf_pos(), 7 * 80 - 1);
    vf_at(3, 3);
    EXPECT_EQ(vf_cursor_pos(-1), 3);
    EXPECT_EQ(vf_pos(), 162);
  });
  EXPECT_FALSE(con.cursor_visible());
}

// A console of another shape, built where a headless console lived before:
// the writer must draw into the new console's cells, not the old ones.
struct Other : Console {
  char pad[8192] = {};
  Cell cells[kScreenCells] = {};
  Cell* video_segment(std::uint16_t) override { return cells; }
  int video_mode() override { return 3; }
  void set_cursor(std::uint8_t, std::uint8_t) override {}
  void get_cursor(std::uint8_t& r, std::uint8_t& c) override { r = c = 0; }
  std::uint16_t bios_read_key() override { return 0; }
  bool bios_key_available() override { return false; }
  std::uint8_t bios_shift_flags() override { return 0; }
  void write_stdout(const char*, std::size_t) override {}
  [[noreturn]] void exit(int) override { std::abort(); }
  void delay_steps(std::uint32_t) override {}
};

TEST(WriterConsoles, ANewConsoleAtTheAddressOfAnOldOneGetsTheOutput) {
  alignas(std::max_align_t) static unsigned char place[sizeof(Other) + sizeof(HeadlessConsole)];
  auto* first = new (place) HeadlessConsole();
  first->run([] {
    zem_initalize();
    vf_puts("a");
  });
  first->~HeadlessConsole();
  auto* second = new (place) Other();
  Console* before = set_console(second);
  vf_setpos(0);
  vf_putc('b');
  set_console(before);
  EXPECT_EQ(second->cells[0] & 0xFF, 'b');
  second->~Other();
}

}  // namespace
}  // namespace zem::test
