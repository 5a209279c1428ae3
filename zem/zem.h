// zem: text-mode user interfaces on the 80x25 PC text screen.
//
// The one header an application includes. Every application has the same
// shape:
//
//   #include <zem/zem.h>
//   using namespace zem;
//   void zem_setup() { group("File"); option("Open  F2"); funct(open_file); }
//   int main() { zem_initalize(); zem_setup(); option_loop(); }
//
// The library is plain functions over static tables. All numbers are
// signed 16-bit values unless a comment says otherwise (arguments are
// taken modulo 65536). Rows and columns count from 1. Misuse ends the
// program through error_exit; values that can be clamped are clamped.
#pragma once

#include <cstdint>

#include "zem/keys.h"
#include "zem/screen/console.h"

namespace zem {

using Fn = void (*)();

// ==== Control table ======================================================
// Word slots 0..79 (get/set), byte slots 80..89 (getb/setb).
inline constexpr int SLOTS = 0;        // number of word slots (80)
inline constexpr int VMODE = 1;        // BIOS video mode; 7 = monochrome
inline constexpr int COLOR = 2;        // attribute of every character written
inline constexpr int C_NORMAL = 3;     // colour scheme ...
inline constexpr int C_REVERSE = 4;
inline constexpr int C_UNDER = 5;
inline constexpr int C_INPUT = 6;      // input fields
inline constexpr int C_BAR = 7;        // option bar, pull-down lines, status
inline constexpr int C_PICK = 8;       // highlighted pull-down line
inline constexpr int C_HOT = 9;        // hot letters (shown bright)
inline constexpr int C_BOX = 10;       // pull-down frame and separators
inline constexpr int C_DOS = 11;       // screen attribute found at start-up
inline constexpr int W_ROW = 12;       // rows vf_line moves down
inline constexpr int W_COL = 13;       // column of vf_line's next text
inline constexpr int B_ROW = 14;       // last vf_box: top row + 2
inline constexpr int B_COL = 15;       // last vf_box: left column + 2
inline constexpr int B_WIDTH = 16;     // last vf_box: inner width
inline constexpr int B_HEIGHT = 17;    // last vf_box: inner height
inline constexpr int IK_AL_REG = 20;   // last BIOS key: character, widened
inline constexpr int IK_AH_REG = 21;   // last BIOS key: scan code, widened
inline constexpr int IKEY = 22;        // KEY as a word
inline constexpr int IKEYU = 23;       // KEYU as a word
inline constexpr int IK_EXT = 24;      // K_EXT as a word
inline constexpr int IK_CODE = 25;     // shift flags as a word
inline constexpr int UPPER_IN = 26;    // non-zero: KEY is upper-cased
inline constexpr int NO_BOX = 27;      // non-zero: work area cleared, not boxed
inline constexpr int TRACE = 28;       // non-zero: trace declarations, page
inline constexpr int NO_BEEP = 29;     // non-zero: no bell
inline constexpr int NO_HELP = 30;     // non-zero: F1 calls no help
inline constexpr int NO_BAR = 31;      // non-zero: no option bar, no status
inline constexpr int NO_STATUS = 32;   // non-zero: no status line
inline constexpr int NO_ALT = 33;      // non-zero: ALT opens no bar
inline constexpr int NO_EXIT = 34;     // non-zero: ALT X does nothing
inline constexpr int ASK_EXIT = 35;    // non-zero: ALT X asks Y/N
inline constexpr int KEY_DELAY = 40;   // non-zero: delay after every key
inline constexpr int DELAY = 41;       // count last given to delay
inline constexpr int NUMBER = 42;      // integer field's value at its check
inline constexpr int DEF_OPT = 43;     // default option
inline constexpr int FIELD = 44;       // current form field
inline constexpr int FIRST_FIELD = 45; // first field; 999 in the first pass
inline constexpr int LAST_FIELD = 46;  // last field of the form
inline constexpr int FIRST_PASS = 47;  // non-zero during the first pass
inline constexpr int BSLOTS = 80;      // number of byte slots (10)
inline constexpr int K_AL_REG = 81;    // last BIOS key: character
inline constexpr int K_AH_REG = 82;    // last BIOS key: scan code
inline constexpr int KEY = 83;         // key character
inline constexpr int KEYU = 84;        // upper-case key character
inline constexpr int K_EXT = 85;       // scan code of the last key
inline constexpr int K_CODE = 86;      // shift flags
inline constexpr int CLEAR_KEY = 87;   // key that clears a field ('*')

// Word slot n (0..79); any other n ends the program.
int get(int n);
// Word slot n = v (low 16 bits); any other n ends the program.
void set(int n, int v);
// Byte slot n (80..89) as a signed character; other n read as 0.
int getb(int n);
// Byte slot n = low 8 bits of v; other n are ignored.
void setb(int n, int v);

// ==== Colours ============================================================
// An attribute is written as a foreground and a background side by side:
// set_color(WHITE ONBROWN) is set_color(0x67).
inline constexpr int BLACK = 0x00;
inline constexpr int BLUE = 0x01;
inline constexpr int GREEN = 0x02;
inline constexpr int CYAN = 0x03;
inline constexpr int RED = 0x04;
inline constexpr int MAGENTA = 0x05;
inline constexpr int BROWN = 0x06;
inline constexpr int WHITE = 0x07;
inline constexpr int GRAY = 0x08;
inline constexpr int LIGHTBLUE = 0x09;
inline constexpr int LIGHTGREEN = 0x0A;
inline constexpr int LIGHTCYAN = 0x0B;
inline constexpr int LIGHTRED = 0x0C;
inline constexpr int LIGHTMAGENTA = 0x0D;
inline constexpr int YELLOW = 0x0E;
inline constexpr int BRIGHTWHITE = 0x0F;
}  // namespace zem

// Backgrounds join a foreground by juxtaposition, so they are macros.
#define ONBLACK +0x00
#define ONBLUE +0x10
#define ONGREEN +0x20
#define ONCYAN +0x30
#define ONRED +0x40
#define ONMAGENTA +0x50
#define ONBROWN +0x60
#define ONWHITE +0x70

namespace zem {

// ==== Helpers ============================================================
// 1 when lo <= v <= hi, all compared as unsigned 16-bit numbers.
int in_range(int v, int lo, int hi);
int out_of_range(int v, int lo, int hi);
// Waits n*(n-1)/2 counting steps (n capped at 255; below 2 no wait);
// n = -1 repeats the last count. The count is kept in DELAY.
void delay(int n);
// Length of s; above 100 characters ends the program ("len err").
int slen(const char* s);
// Copies src, with its zero byte, into dst (source first).
void scopy(const char* src, char* dst);
// 'a'..'z' to upper case; every other value unchanged.
int upper(int ch);
// Debug: prints " bbb(n) " on the standard output and waits for a key.
void bbb(int n);
// Writes " error --> " and the text two rows down and ends the program with
// status 1. Never returns.
[[noreturn]] void error_exit(const char* text);

// ==== Start-up ===========================================================
// First call of every application: start values, colour scheme, screen.
void zem_initalize();
// Applies the monochrome scheme when VMODE is 7.
void mono_colors();

// ==== Screen writer ======================================================
// Position: the one shared linear write position, 0..1999 on the screen.
void vf_at(int row, int col);          // clamped to 0..1999 (past end: 1920)
void vf_setpos(int pos);               // unchecked
int vf_pos();
int vf_row_start();
// Colours: each changes COLOR only.
void set_attr(int attr);
void set_color(int attr);              // C_NORMAL on a monochrome screen
void bright();
void reverse();
void underline();
void normal();
// Characters and strings. Writes off the screen show nothing.
void vf_putc(int c);                   // no wrap; c > 255 adds to the attribute
void vf_putc_at(int c, int pos);
void vf_putc_cursor(int c);
int vf_peek();                         // 0 off the screen
void vf_space();
void vf_puts(const char* s);           // starts at 0 when the position is past 1999
void vf_puts_cursor(const char* s);
void vf_puts_bright(const char* s);
void vf_puts_pad(const char* s, int width);
int vf_repeat(int ch, int count);      // count clamped to 1..80
void vf_blanks(int count);             // only 1..80
void vf_clear_eol();
void vf_cls();
void vf_newline();                     // pages every 24 lines while TRACE is set
void vf_newlines(int count);
// Numbers.
void vf_putnum(int n);
void vf_putnum_right(int n, int width);
void vf_putbits(int byte);
// Paging prompt.
void vf_more();
const char* any_key_text();            // "Press any key "
// Hardware cursor and saved state.
void vf_cursor(int row, int col);      // write position clamped, cursor not
int vf_cursor_pos(int pos);            // -1: returns the video mode
int vf_where();
void save_state();
void restore_state();

// ==== Boxes and windows ==================================================
void vf_box(int row, int col, int width, int height);  // width capped at 78
void vf_line(const char* text, int step, int col = 0); // step -1: W_ROW, W_COL
void vf_clear_rows(int first, int last);
void clear_work_area();
void vf_ruler();
void vf_char_chart();
void vf_save(Cell* cells);             // an array of 2000 cells
void vf_restore(const Cell* cells);
void vf_save_screen();                 // into the library's one screen copy
void vf_restore_screen();
void vf_restore_cell(int index);       // other indexes than 0..1999: ignored
void vf_restore_rows();                // rows 1..24

// ==== Keys ===============================================================
void clear_keys();
void read_shift();
void read_key();
int wait_key_raw(int mode);            // 0 shift change or key, 1 key, 2 digit
void show_keys();
int ask_yn(const char* question);      // 1 for Y, 0 for N
void exit_to_dos();                    // the ALT X exit path
// Key playback: at most 60 characters; % ALT, ! Enter, @ Esc, < > ^ ~ arrows.
void store_keys(const char* keys);
void next_key(int mode);

// ==== Options ============================================================
void group(const char* title);
void option(const char* text, int sep = 0);   // sep 99: separator below
void funct(Fn f);
void init(Fn f);
void leave(Fn f);
void default_opt();
void help(Fn f);
void exit_funct(Fn f);
int current_option();
void next_option(int n);
void show_option();
void reset_options();
int hot_duplicate();
void no_funct();
void not_assigned();
void show_op();
void show_fa();
// Bar and pull-downs.
void option_bar();
void bar_item(int g, int highlight);
void pull_down();
void pull_item(int i, int plain);
void status_alt();
void status_esc();
void bar_select();
void pull_select();
// Key monitor: every key wait. Returns KEY (as a signed character).
int monitor(int mode);
int wait_shift();
int wait_key();
int wait_digit();
// Dispatcher: never returns.
[[noreturn]] void option_loop();

// Thrown by the key monitor to switch options; caught only by option_loop.
// Application code must let it pass: a catch (...) in an option function
// that swallows it breaks option switching.
struct OptionSwitch {};

// ==== Data entry =========================================================
// The field editor edits at the write position. Texts returned lie in the
// library's buffer and stay valid until the next field is edited; a field
// left by Up, Down or the clear key returns the empty text.
char* input_field(int width);                          // width clamped to 1..80
// Integer field, bounds inclusive and unsigned; the value goes to NUMBER.
// The text comes back right-aligned in width characters (clamped to 1..14).
char* input_int(int width, int lo, int hi);
// Long-integer field, 32-bit bounds inclusive and unsigned; width as above.
char* input_long(int width, long lo, long hi);
// Checks the field being edited: 1 accepted, 0 refused (bell unless NO_BEEP).
int field_check();
// The number formed by the decimal digits of text, others skipped, mod 2^32.
std::uint32_t digits_value(const char* text);
// Form fields. `buf` belongs to the caller, holds the field's value as a
// text and must hold width + 1 characters (form_amount: 11 or more); it is
// written with scopy. in_row below 1 puts the input area at the second
// column behind the label.
void form_begin();                                     // starts the first pass
int field_is(int n);                                   // 1 when FIELD is n
void form_next(int first);                             // ends one pass of a form
void field_wrap();                                     // keeps FIELD within the form
void bump(int n);                                      // word slot n + 1
// A text field; width clamped to 1..80.
void form_text(int row, int col, const char* label, char* buf, int width,
               int in_row = -1, int in_col = -1);
// An integer field; width clamped to 1..14.
void form_int(int row, int col, const char* label, char* buf, int width,
              int lo, int hi, int in_row = -1, int in_col = -1);
// A long-integer field; width clamped to 1..14.
void form_long(int row, int col, const char* label, char* buf, int width,
               long lo, long hi, int in_row = -1, int in_col = -1);
// Common start of a field routine: label written, input area placed.
void field_begin(int row, int col, const char* label, char* buf, int width,
                 int in_row = -1, int in_col = -1);
// Shows buf in the first pass (returns 1) or blanks the input area (0).
int field_show(char* buf);
// Common end of an edited field: label and value in C_NORMAL, FIELD moved.
void field_end(const char* label, char* buf);
// The amount field: 9 digits at most; returns the digits and the sign
// character ('-' or a blank) in the library's buffer.
char* input_amount(int start, const char* text);
// Writes an amount text in 14 cells: 13 right-aligned, then the sign cell;
// more than 10 digits show the last ones, over 100 characters end the program.
void put_amount(const char* text);
// An amount form field; buf holds 11 characters or more.
void form_amount(int row, int col, const char* label, char* buf,
                 int in_row = -1, int in_col = -1);

}  // namespace zem
