/**
 * @file zem.h
 * @brief zem: text-mode user interfaces on the 80x25 PC text screen.
 *
 * The one header an application includes, from C++20 or from C99/C11.
 * Every application has the same shape:
 *
 * @code
 *   #include <zem/zem.h>
 *   using namespace zem;            // C++ only
 *   void zem_setup() { group("File"); option("Open  F2"); funct(open_file); }
 *   int main() { zem_initalize(); zem_setup(); option_loop(); }
 * @endcode
 *
 * The library is plain functions over static tables. All numbers are
 * signed 16-bit values unless a comment says otherwise (arguments are
 * taken modulo 65536). Rows and columns count from 1. Misuse ends the
 * program through error_exit; values that can be clamped are clamped.
 *
 * In C++ every name lies in namespace zem. The functions have C linkage,
 * so C code calls the same functions by the same names; slots and colours
 * are enumerators in both languages. C has no default arguments: there
 * option(), vf_line() and the form_* functions are macros that fill in the
 * arguments left out, as C++ does.
 *
 * Option switches unwind the stack. The key monitor leaves the running
 * option function by throwing a C++ exception that only option_loop
 * catches; it passes through every frame between the key wait and the
 * dispatcher, C frames included. So:
 *  - compile an application's C sources with unwind tables (-fexceptions;
 *    the CMake package and zem.pc add it for C);
 *  - C code must hold no resource across a key wait (an open file, a
 *    malloc'ed buffer, a lock): a switch abandons the frame without
 *    running any of its code, and the resource leaks;
 *  - C++ code must let the switch pass (no catch (...) that swallows it);
 *    destructors run as it passes.
 */
#pragma once

#include <stdint.h>

#include "zem/keys.h"
#include "zem/version.h"

#ifdef __cplusplus
#include "zem/screen/console.h"
/** A default argument: `= v` in C++; nothing in C, where a macro of the
 * function's name fills the argument in. */
#define ZEM_DEFAULT(v) = v
/** A function that never returns: `[[noreturn]]`, or C11's `_Noreturn`. */
#define ZEM_NORETURN [[noreturn]]
#else
#define ZEM_DEFAULT(v)
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZEM_NORETURN _Noreturn
#elif defined(__GNUC__)
#define ZEM_NORETURN __attribute__((__noreturn__))
#else
#define ZEM_NORETURN
#endif
#endif

/** The name every function below is linked by: zem_ and its name, so that
 * an application's own get() or delay() never meets the library's, and the
 * library never calls an application's. In source the names stay as they
 * are. */
#if defined(__GNUC__) || defined(__clang__)
#define ZEM_LINK_STR_(x) #x
#define ZEM_LINK_PREFIX_(x) ZEM_LINK_STR_(x)
#define ZEM_LINK(name) __asm__(ZEM_LINK_PREFIX_(__USER_LABEL_PREFIX__) "zem_" #name)
#else
#define ZEM_LINK(name)
#endif

/* ZEM_NO_SHORT_NAMES, defined before the include, declares every function
 * by its zem_ name alone (zem_get, zem_option, ...), leaving the short
 * names to the application. */
#ifdef ZEM_NO_SHORT_NAMES
#include "zem/names.h"
#endif

/* What this header declares is zem's interface: exported by libzem.so. */
#pragma GCC visibility push(default)

#ifdef __cplusplus
namespace zem {
#else
/** One screen cell: low byte the character (code page 437), high byte the
 * attribute (bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink). */
typedef uint16_t Cell;
/** Cells on the screen (80 x 25): the size of an array for vf_save(). */
enum { kScreenCells = 2000 };
#endif

/** A function the library stores and calls: an option, init, leave, help
 * or exit function. It takes no arguments and returns nothing. */
typedef void (*Fn)(void);

/** @name Control table
 * Word slots 0..79 (get/set) and byte slots 80..89 (getb/setb): the
 * settings, colours, key state and form state that the application and the
 * library share. zem_initalize() zeroes them all and gives the start values
 * named below. The library reads each setting at the moment of use.
 * @{ */
/** Slot numbers, for get()/set() (0..79) and getb()/setb() (80..89). */
enum zem_slot {
  SLOTS = 0,        /**< number of word slots: 80 */
  VMODE = 1,        /**< BIOS video mode found at start-up; 7 = monochrome */
  COLOR = 2,        /**< attribute of every character written (low byte) */
  C_NORMAL = 3,     /**< normal colour: 0x17 white on blue (mono 0x07) */
  C_REVERSE = 4,    /**< reverse colour: 0x71 (mono 0x70) */
  C_UNDER = 5,      /**< underline colour: 0x1F (mono 0x01) */
  C_INPUT = 6,      /**< input fields: 0x70 black on white (mono 0x09) */
  C_BAR = 7,        /**< option bar, pull-down lines, status line: 0x47 */
  C_PICK = 8,       /**< highlighted pull-down line: 0x74 */
  C_HOT = 9,        /**< hot letters (shown bright): 0x47 */
  C_BOX = 10,       /**< pull-down frame and separators: 0x47 */
  C_DOS = 11,       /**< attribute of the screen found at start-up; ALT X clears with it */
  W_ROW = 12,       /**< rows vf_line() moves down */
  W_COL = 13,       /**< column of vf_line()'s next text */
  B_ROW = 14,       /**< last vf_box(): top row + 2 */
  B_COL = 15,       /**< last vf_box(): left column + 2 */
  B_WIDTH = 16,     /**< last vf_box(): inner width */
  B_HEIGHT = 17,    /**< last vf_box(): inner height */
  IK_AL_REG = 20,   /**< last BIOS key: character, sign-extended */
  IK_AH_REG = 21,   /**< last BIOS key: scan code, sign-extended */
  IKEY = 22,        /**< KEY as a word; 0 for a key without a character */
  IKEYU = 23,       /**< KEYU as a word */
  IK_EXT = 24,      /**< K_EXT as a word: the scan code (Up 72, F1 59 ...) */
  IK_CODE = 25,     /**< shift flags as a word; ALT held is bit value 8 */
  UPPER_IN = 26,    /**< non-zero: KEY is upper-cased */
  NO_BOX = 27,      /**< non-zero: the work area is cleared, not boxed */
  TRACE = 28,       /**< non-zero: declarations are echoed and output pages */
  NO_BEEP = 29,     /**< non-zero: no bell for refused keys and fields */
  NO_HELP = 30,     /**< non-zero: F1 calls no help function */
  NO_BAR = 31,      /**< non-zero: no option bar and no status line */
  NO_STATUS = 32,   /**< non-zero: no status line */
  NO_ALT = 33,      /**< non-zero: ALT opens no bar */
  NO_EXIT = 34,     /**< non-zero: ALT X does nothing */
  ASK_EXIT = 35,    /**< non-zero: ALT X asks Y/N first */
  KEY_DELAY = 40,   /**< non-zero: a delay() of this count after every key */
  DELAY = 41,       /**< count last given to delay() */
  NUMBER = 42,      /**< an integer field's value at its last check */
  DEF_OPT = 43,     /**< default option; one that names no option counts as 1 */
  FIELD = 44,       /**< current form field */
  FIRST_FIELD = 45, /**< first field of the form; 999 in the first pass */
  LAST_FIELD = 46,  /**< last field of the form */
  FIRST_PASS = 47,  /**< non-zero during the form's first (display) pass */
  BSLOTS = 80,      /**< number of byte slots: 10 */
  K_AL_REG = 81,    /**< last BIOS key: character */
  K_AH_REG = 82,    /**< last BIOS key: scan code */
  KEY = 83,         /**< key character (upper case when UPPER_IN is set) */
  KEYU = 84,        /**< upper-case key character */
  K_EXT = 85,       /**< scan code of the last key */
  K_CODE = 86,      /**< shift flags */
  CLEAR_KEY = 87    /**< the key that clears a field: '*' at start-up */
};

#ifdef __cplusplus
extern "C" {
#endif
/** Reads word slot @p n (0..79). Any other n prints " get(n) " and ends the
 * program through error_exit(). */
int get(int n) ZEM_LINK(get);
/** Sets word slot @p n (0..79) to the low 16 bits of @p v. Any other n
 * prints " set(n,v) " and ends the program through error_exit(). */
void set(int n, int v) ZEM_LINK(set);
/** Reads byte slot @p n (80..89) as a signed character; any other n reads 0. */
int getb(int n) ZEM_LINK(getb);
/** Sets byte slot @p n (80..89) to the low 8 bits of @p v; any other n is
 * ignored. */
void setb(int n, int v) ZEM_LINK(setb);
#ifdef __cplusplus
}  // extern "C"
#endif
/** @} */

/** @name Colours
 * An attribute is written as a foreground and a background side by side:
 * set_color(WHITE ONBROWN) is set_color(0x67). The foregrounds are
 * enumerators; the backgrounds (ONBLACK .. ONWHITE) are macros that add
 * their value, so that the two names can stand side by side.
 * @{ */
/** Foreground colours, the low nibble of an attribute. */
enum zem_color {
  BLACK = 0x00,        /**< black */
  BLUE = 0x01,         /**< blue */
  GREEN = 0x02,        /**< green */
  CYAN = 0x03,         /**< cyan */
  RED = 0x04,          /**< red */
  MAGENTA = 0x05,      /**< magenta */
  BROWN = 0x06,        /**< brown */
  WHITE = 0x07,        /**< white (light grey) */
  GRAY = 0x08,         /**< dark grey: black with the intensity bit */
  LIGHTBLUE = 0x09,    /**< light blue */
  LIGHTGREEN = 0x0A,   /**< light green */
  LIGHTCYAN = 0x0B,    /**< light cyan */
  LIGHTRED = 0x0C,     /**< light red */
  LIGHTMAGENTA = 0x0D, /**< light magenta */
  YELLOW = 0x0E,       /**< yellow: brown with the intensity bit */
  BRIGHTWHITE = 0x0F   /**< bright white */
};
/** @} */

#ifdef __cplusplus
}  // namespace zem
#endif

/** @addtogroup backgrounds Backgrounds
 * Written after a foreground: `WHITE ONBROWN` is 0x67.
 * @{ */
#define ONBLACK +0x00   /**< black background */
#define ONBLUE +0x10    /**< blue background */
#define ONGREEN +0x20   /**< green background */
#define ONCYAN +0x30    /**< cyan background */
#define ONRED +0x40     /**< red background */
#define ONMAGENTA +0x50 /**< magenta background */
#define ONBROWN +0x60   /**< brown background */
#define ONWHITE +0x70   /**< white (light grey) background */
/** @} */

#ifdef __cplusplus
namespace zem {
extern "C" {
#endif

/** @name Helpers
 * @{ */
/** 1 when lo <= v <= hi, all three compared as unsigned 16-bit numbers
 * (so -5 counts as 65531), else 0. */
int in_range(int v, int lo, int hi) ZEM_LINK(in_range);
/** 1 minus in_range(v, lo, hi). */
int out_of_range(int v, int lo, int hi) ZEM_LINK(out_of_range);
/** Waits n*(n-1)/2 counting steps; n above 255 counts as 255, below 2 waits
 * nothing; n = -1 repeats the last count. The count is kept in DELAY. How
 * long a step lasts is the console's business (15 us on a terminal). */
void delay(int n) ZEM_LINK(delay);
/** Length of @p s; a text of more than 100 characters ends the program
 * through error_exit() ("len err"). */
int slen(const char* s) ZEM_LINK(slen);
/** Copies @p src, with its zero byte, into @p dst (source first); @p dst must
 * have room. */
void scopy(const char* src, char* dst) ZEM_LINK(scopy);
/** 'a'..'z' to upper case; every other value comes back unchanged. */
int upper(int ch) ZEM_LINK(upper);
/** Debug aid: prints " bbb(n) " on the standard output and waits for a key,
 * which it discards. */
void bbb(int n) ZEM_LINK(bbb);
/** Writes " error --> " and @p text in bright two rows below the write
 * position and ends the program with status 1. Never returns. */
ZEM_NORETURN void error_exit(const char* text) ZEM_LINK(error_exit);
/** @} */

/** @name Start-up
 * @{ */
/** The version of the library the program runs with, as ZEM_VERSION gives
 * it (MAJOR * 10000 + MINOR * 100 + PATCH): a program linked with a shared
 * zem can compare it with the ZEM_VERSION it was built with. */
int zem_version(void);
/** The first call of every application: start values of the control
 * table, keys typed ahead discarded, the colour scheme for the video mode,
 * a cleared screen, empty option tables. A key read before it ends the
 * program (" Use zem_initalize() first.", status 1). */
void zem_initalize(void);
/** Gives the terminal back as it was before zem_initalize() (its modes, its
 * screen) for good: after it zem draws nothing. Safe to call from a signal
 * handler and before _exit(): for an application that ends itself from a
 * signal handler it installed after zem_initalize() (one installed before
 * is called with the terminal given back already). The headless, window
 * and browser consoles have no terminal to give back: there it does
 * nothing. */
void zem_leave_console(void);
/** Puts the monochrome scheme in C_NORMAL .. C_BOX when VMODE is 7;
 * otherwise changes nothing. option_loop() calls it too. */
void mono_colors(void) ZEM_LINK(mono_colors);
/** @} */

/** @name Screen writer
 * One shared write position, 0..1999 (80 * (row - 1) + col - 1), used by
 * every writing function; the hardware cursor is separate and moves only
 * where a comment says so. Every character is written with COLOR. A write
 * at a position off the screen shows nothing.
 * @{ */
/** Write position = row, col; clamped: below the first cell to 0, past the
 * last to 1920 (the start of row 25). */
void vf_at(int row, int col) ZEM_LINK(vf_at);
/** Write position = @p pos, unchecked (later writes off the screen show
 * nothing). */
void vf_setpos(int pos) ZEM_LINK(vf_setpos);
/** The write position. */
int vf_pos(void) ZEM_LINK(vf_pos);
/** The first position of the write position's row; nothing moves. */
int vf_row_start(void) ZEM_LINK(vf_row_start);
/** COLOR = @p attr. */
void set_attr(int attr) ZEM_LINK(set_attr);
/** COLOR = @p attr, or C_NORMAL on a monochrome screen (VMODE 7). */
void set_color(int attr) ZEM_LINK(set_color);
/** Sets the intensity bit (8) of COLOR. */
void bright(void) ZEM_LINK(bright);
/** COLOR = C_REVERSE. */
void reverse(void) ZEM_LINK(reverse);
/** COLOR = C_UNDER. */
void underline(void) ZEM_LINK(underline);
/** COLOR = C_NORMAL. */
void normal(void) ZEM_LINK(normal);
/** Writes character @p c at the write position and moves it on by one; no
 * wrap. A value above 255 adds its high byte to the attribute. */
void vf_putc(int c) ZEM_LINK(vf_putc);
/** Writes character @p c at position @p pos; the write position stays. */
void vf_putc_at(int c, int pos) ZEM_LINK(vf_putc_at);
/** vf_putc(), then the hardware cursor goes to the new write position. */
void vf_putc_cursor(int c) ZEM_LINK(vf_putc_cursor);
/** The character at the write position; 0 off the screen. */
int vf_peek(void) ZEM_LINK(vf_peek);
/** Writes one blank. */
void vf_space(void) ZEM_LINK(vf_space);
/** Writes @p s from the write position, bytes 128..255 as they are; starts
 * at 0 when the position is past 1999. */
void vf_puts(const char* s) ZEM_LINK(vf_puts);
/** vf_puts(), then the hardware cursor goes behind the text. */
void vf_puts_cursor(const char* s) ZEM_LINK(vf_puts_cursor);
/** Writes @p s in COLOR plus intensity; COLOR ends as C_NORMAL. */
void vf_puts_bright(const char* s) ZEM_LINK(vf_puts_bright);
/** Writes @p s padded with blanks to @p width characters (a longer text is
 * written whole, with no blank). */
void vf_puts_pad(const char* s, int width) ZEM_LINK(vf_puts_pad);
/** Writes @p ch @p count times; count clamped to 1..80. Returns the count
 * used. */
int vf_repeat(int ch, int count) ZEM_LINK(vf_repeat);
/** Writes @p count blanks when 1 <= count <= 80; any other count writes
 * nothing. */
void vf_blanks(int count) ZEM_LINK(vf_blanks);
/** Blanks from the write position to the end of its row; the position stays. */
void vf_clear_eol(void) ZEM_LINK(vf_clear_eol);
/** Blanks the whole screen in COLOR; write position 0, cursor unmoved. */
void vf_cls(void) ZEM_LINK(vf_cls);
/** Write position = the start of the next row. While TRACE is set every
 * 24th one shows the paging prompt (vf_more()) and clears the screen. */
void vf_newline(void) ZEM_LINK(vf_newline);
/** vf_newline() @p count times (none for a count below 1). */
void vf_newlines(int count) ZEM_LINK(vf_newlines);
/** Writes @p n in decimal, a minus sign first when negative. */
void vf_putnum(int n) ZEM_LINK(vf_putnum);
/** Writes the digits of @p n right-aligned in @p width blanks (no sign); a
 * width outside 1..80 writes no blanks, and digits that do not fit land
 * in front of the field. */
void vf_putnum_right(int n, int width) ZEM_LINK(vf_putnum_right);
/** Writes the 8 bits of @p byte as '0' and '1', highest first, with a blank
 * after the fourth. */
void vf_putbits(int byte) ZEM_LINK(vf_putbits);
/** The paging prompt: "Press any key " on row 25, waits for a key (read
 * past the key monitor), clears row 25. */
void vf_more(void) ZEM_LINK(vf_more);
/** The prompt text "Press any key ". */
const char* any_key_text(void) ZEM_LINK(any_key_text);
/** Write position as vf_at() (clamped), then the hardware cursor to row,
 * col (not clamped: off the screen it is hidden). */
void vf_cursor(int row, int col) ZEM_LINK(vf_cursor);
/** @p pos = -1: returns the BIOS video mode and moves nothing. Otherwise
 * vf_cursor() to position @p pos and returns 0. */
int vf_cursor_pos(int pos) ZEM_LINK(vf_cursor_pos);
/** The hardware cursor as a position, 80 * row + col of its 0-based BIOS
 * bytes. */
int vf_where(void) ZEM_LINK(vf_where);
/** Saves the write position, the hardware cursor and COLOR (one save; a
 * second call replaces the first). The key monitor uses it too. */
void save_state(void) ZEM_LINK(save_state);
/** Puts back what save_state() saved: cursor, write position, COLOR. */
void restore_state(void) ZEM_LINK(restore_state);
/** @} */

/** @name Boxes and windows
 * None of these moves the hardware cursor.
 * @{ */
/** Draws a single-line box with its top-left corner at row, col around
 * width x height blank cells; width capped at 78. Sets B_ROW, B_COL,
 * B_WIDTH, B_HEIGHT, W_ROW = 1 and W_COL, and leaves the write position on
 * the first inner cell. Parts off the screen show nothing. */
void vf_box(int row, int col, int width, int height) ZEM_LINK(vf_box);
/** Writes @p text, then moves the write position @p step rows down to
 * column @p col, remembering both in W_ROW and W_COL; step -1 takes the
 * remembered pair (col is then not used). */
void vf_line(const char* text, int step, int col ZEM_DEFAULT(0)) ZEM_LINK(vf_line);
/** Blanks rows first..last; write position = start of row first + 1. */
void vf_clear_rows(int first, int last) ZEM_LINK(vf_clear_rows);
/** Clears the work area (rows 2..24): a box over it, or blank rows when
 * NO_BOX is set. */
void clear_work_area(void) ZEM_LINK(clear_work_area);
/** Debug aid: digit rulers along the four edges of the screen. */
void vf_ruler(void) ZEM_LINK(vf_ruler);
/** Debug aid: the character set with attributes: cell i gets the value
 * i + 32 as vf_putc_at() writes it (the high byte added to COLOR). */
void vf_char_chart(void) ZEM_LINK(vf_char_chart);
/** Copies the screen into @p cells, an array of kScreenCells (2000) cells. */
void vf_save(Cell* cells) ZEM_LINK(vf_save);
/** Copies @p cells (2000 of them) back onto the screen. */
void vf_restore(const Cell* cells) ZEM_LINK(vf_restore);
/** Saves the screen into the library's one screen copy (the key monitor
 * uses the same copy while a menu is open). */
void vf_save_screen(void) ZEM_LINK(vf_save_screen);
/** Puts the library's screen copy back on the screen. */
void vf_restore_screen(void) ZEM_LINK(vf_restore_screen);
/** Puts back cell @p index (0..1999) of the screen copy; other indexes are
 * ignored. */
void vf_restore_cell(int index) ZEM_LINK(vf_restore_cell);
/** Puts back rows 1..24 of the screen copy; row 25 stays. */
void vf_restore_rows(void) ZEM_LINK(vf_restore_rows);
/** @} */

/** @name Keys
 * Every key lands in the key slots (KEY, IKEY, IK_EXT, IK_CODE ...). A key
 * without a character has IKEY 0 and its scan code in IK_EXT (Up 72, Down
 * 80, Left 75, Right 77, F1..F10 59..68); ALT held is bit 8 of IK_CODE.
 * Applications wait through the key monitor (wait_key() and its siblings)
 * so that ALT, F1 and the function keys work in every wait.
 * @{ */
/** Zeroes the key slots (20..25 and 81..86); CLEAR_KEY stays. */
void clear_keys(void) ZEM_LINK(clear_keys);
/** Reads the shift flags into K_CODE and IK_CODE. */
void read_shift(void) ZEM_LINK(read_shift);
/** Reads one key (waiting for one) into the key slots; ALT X takes the exit
 * path, exit_to_dos(). Past the key monitor: ALT and F1 do nothing here. */
void read_key(void) ZEM_LINK(read_key);
/** Waits: mode 0 for a change of the shift keys or a key, 1 for a key, 2 for
 * a digit, control key, extended key or the clear key (other printable keys
 * are skipped); every mode also returns when ALT goes down (mode 1 only
 * while the bar is shut). Returns the shift flags, or 8 for ALT. Other
 * modes return 0 at once. */
int wait_key_raw(int mode) ZEM_LINK(wait_key_raw);
/** Debug aid: shows the key slots on rows 11..22. */
void show_keys(void) ZEM_LINK(show_keys);
/** Writes @p question and " Y/N ? " and waits for Y or N (read past the
 * monitor; other keys are ignored). Returns 1 for Y, 0 for N. */
int ask_yn(const char* question) ZEM_LINK(ask_yn);
/** The ALT X exit path: unless NO_EXIT is set (then it returns) and, with
 * ASK_EXIT set, unless the answer is N (it returns too), runs the running
 * option's and group's leave functions, clears the screen to C_DOS, calls
 * the exit function and ends the program with status 0. */
void exit_to_dos(void) ZEM_LINK(exit_to_dos);
/** Plays @p keys as if typed, from its first character; an unfinished string
 * is dropped. Codes: % ALT, ! Enter, @ Esc, < > ^ ~ the arrows left, right,
 * up, down; other characters are typed as they are. More than 60
 * characters end the program ("store_keys( string too big"). */
void store_keys(const char* keys) ZEM_LINK(store_keys);
/** Delivers the next key into the key slots: the next played key, or what
 * wait_key_raw(@p mode) waits for. */
void next_key(int mode) ZEM_LINK(next_key);
/** The DOS unechoed read: waits for a key and returns its character without
 * touching the key slots and past the key monitor (ALT, F1 and ALT X do
 * nothing here). A key without a character comes as 0, then its scan code
 * at the next call. */
int zem_getch(void);
/** The DOS key test: 1 when a key waits (zem_getch() would not wait),
 * else 0. Consumes nothing. */
int zem_kbhit(void);
/** @} */

/** @name Mouse
 * The pointer (a mouse, a touch on a phone's screen) as a DOS program asked
 * its mouse driver for it. The option bar and the pull-downs take it by
 * themselves in every key wait: a click on a title opens its pull-down, a
 * click on an option picks it, a click elsewhere closes them as ESC, the
 * wheel moves through them; no key wait returns a click as a key. What the
 * menus did not take waits here for the application, which asks when it
 * likes. Rows and columns count from 1; 0 and 0 is off the screen. Buttons:
 * 0 left, 1 right, 2 middle; in a mask bit 0 left, bit 1 right, bit 2
 * middle. Where the back end reports no pointer (a terminal with
 * ZEM_MOUSE=0) nothing is ever pressed and the position stays 0 and 0.
 * @{ */
/** Mouse reset: forgets the presses, releases and wheel steps waiting, and
 * returns the number of buttons (3), or 0 when the console has no pointer
 * (a console of the application's own). */
int mouse_reset(void) ZEM_LINK(mouse_reset);
/** The buttons held now, as a mask; the pointer's cell into @p row and @p
 * col (either may be NULL). */
int mouse_state(int* row, int* col) ZEM_LINK(mouse_state);
/** Presses of @p button since the last call for it (or mouse_reset), with
 * the cell of the last one into @p row and @p col (either may be NULL);
 * then none are waiting. Another button number: 0. */
int mouse_presses(int button, int* row, int* col) ZEM_LINK(mouse_presses);
/** Releases of @p button, as mouse_presses(). */
int mouse_releases(int button, int* row, int* col) ZEM_LINK(mouse_releases);
/** The wheel's steps since the last call (positive: turned away from the
 * user), -32767..32767. */
int mouse_wheel(void) ZEM_LINK(mouse_wheel);
/** @} */

/** @name Options
 * Declared once, in zem_setup(), between zem_initalize() and option_loop().
 * Each of funct(), init(), leave() and default_opt() applies to the group
 * or option declared just before it. At most 8 groups and 47 options; the
 * titles and texts share a pool of 1198 bytes.
 * @{ */
/** Opens the next group, titled @p title (first letter upper-cased, also
 * its hot letter). A ninth group ends the program ("too many groups"); a
 * title over 100 characters "len err"; no room left in the text pool
 * "shorten option descriptions". */
void group(const char* title) ZEM_LINK(group);
/** Declares the next option of the current group. In @p text a letter
 * between apostrophes ("Mer'g'e") is the hot letter, otherwise the first
 * letter not taken in the group (of the first three); a capital F with a
 * digit 2..9 ("Open   F2") assigns that function key and is cut from the
 * text. @p sep 99 draws a separator line below it. Ends the program before
 * any group ("first do  group("), at the 48th option ("too many
 * options"), when more than 1170 bytes of the pool are used ("shorten
 * option descriptions"), and with TRACE set on a hot letter used twice in
 * the group (" duplicate. use ' '"). */
void option(const char* text, int sep ZEM_DEFAULT(0)) ZEM_LINK(option);
/** The function of the option declared last; ignored after group(). An
 * option without one shows not_assigned(). */
void funct(Fn f) ZEM_LINK(funct);
/** After group(): run when an option of that group starts and the last
 * group started was another; after option(): run each time that option
 * starts, before its function. Before either: no effect. */
void init(Fn f) ZEM_LINK(init);
/** After group(): run when an option of that group ends and the next one
 * lies in another group; after option(): run each time that option ends,
 * by return, by a switch or by ALT X. Before either: no effect. */
void leave(Fn f) ZEM_LINK(leave);
/** Makes the option declared last the default option (DEF_OPT), which
 * option_loop() starts first and after every option that returns.
 * Ignored after group(). */
void default_opt(void) ZEM_LINK(default_opt);
/** The F1 help function, called from any key wait with the screen saved
 * and put back around it (unless NO_HELP is set). */
void help(Fn f) ZEM_LINK(help);
/** The function ALT X calls last, after the screen is cleared and before
 * the program ends. */
void exit_funct(Fn f) ZEM_LINK(exit_funct);
/** The running option's number (0 before option_loop() runs one). */
int current_option(void) ZEM_LINK(current_option);
/** Asks for option @p n next: the key monitor starts it at the next key it
 * reads while options run; when the calling option returns instead, the
 * default option starts. An n that names no option is ignored. */
void next_option(int n) ZEM_LINK(next_option);
/** Writes the running option's text at the write position. */
void show_option(void) ZEM_LINK(show_option);
/** Empties the option tables; zem_initalize() calls it. */
void reset_options(void) ZEM_LINK(reset_options);
/** 1 when the option declared last has the hot letter of an earlier option
 * of its group, else 0. */
int hot_duplicate(void) ZEM_LINK(hot_duplicate);
/** A function that does nothing: the default init, leave, help and exit
 * function. */
void no_funct(void) ZEM_LINK(no_funct);
/** The default option function: a screen saying the option has no function
 * yet, until a key is pressed. */
void not_assigned(void) ZEM_LINK(not_assigned);
/** Debug aid: prints the running and the next option number, waits for a
 * key. */
void show_op(void) ZEM_LINK(show_op);
/** Debug aid: runs every stored function in turn, a line before each and a
 * key wait after each. */
void show_fa(void) ZEM_LINK(show_fa);
/** Draws the option bar on row 1 (nothing when NO_BAR is set). */
void option_bar(void) ZEM_LINK(option_bar);
/** Draws the title of group @p g on the bar, highlighted when @p highlight
 * is non-zero; a group not declared draws nothing. */
void bar_item(int g, int highlight) ZEM_LINK(bar_item);
/** Draws the pull-down of the group open on the bar. */
void pull_down(void) ZEM_LINK(pull_down);
/** Draws pull-down line @p i, plain when @p plain is non-zero, else
 * highlighted; an option not declared draws nothing. */
void pull_item(int i, int plain) ZEM_LINK(pull_item);
/** Draws the normal status line on row 25 (the running option, "ALT=Select,
 * ALT X=Exit"); nothing when NO_STATUS or NO_BAR is set. */
void status_alt(void) ZEM_LINK(status_alt);
/** Draws the status line of an open menu ("Select: ... ESC returns"). */
void status_esc(void) ZEM_LINK(status_esc);
/** The key loop on the open bar (the key monitor runs it). */
void bar_select(void) ZEM_LINK(bar_select);
/** The key loop in an open pull-down (the key monitor runs it). */
void pull_select(void) ZEM_LINK(pull_select);
/** The key monitor behind every key wait: waits as next_key(@p mode), opens
 * the bar while ALT is held, starts the option of F2..F9, calls the help
 * function on F1 and, when another option was picked while options run,
 * switches to it by unwinding to option_loop(): this call then does not
 * return. Returns KEY as a signed character. */
int monitor(int mode) ZEM_LINK(monitor);
/** monitor(0): returns on a key or any change of the shift keys. */
int wait_shift(void) ZEM_LINK(wait_shift);
/** monitor(1): returns on a key (ALT opens the bar, F1 calls help). */
int wait_key(void) ZEM_LINK(wait_key);
/** monitor(2): returns on a digit, a control or extended key, a character
 * of 128 or above, or the clear key; other printable keys are skipped. */
int wait_digit(void) ZEM_LINK(wait_digit);
/** The dispatcher: draws the bar and the work area and runs options for
 * ever, starting with the default option, with the init and leave
 * functions around each. Never returns; ALT X ends the program. With no
 * option declared it ends the program with status 0. */
ZEM_NORETURN void option_loop(void) ZEM_LINK(option_loop);
/** @} */

/** @name Data entry
 * The field editor edits at the write position in C_INPUT. Enter (or Space
 * as the first character) accepts, Backspace and Left take a character
 * back, Up, Down and the clear key (CLEAR_KEY) leave the field empty; a
 * full field is accepted as it fills. A refused value rings the bell (not
 * with NO_BEEP) and the field starts again. Texts returned lie in the
 * library's buffer and stay valid until the next field is edited; a field
 * left by Up, Down or the clear key returns the empty text.
 * @{ */
/** A text field of @p width characters (clamped to 1..80). Returns the text
 * typed. */
char* input_field(int width) ZEM_LINK(input_field);
/** An integer field: digits whose value lies in lo..hi (inclusive, compared
 * unsigned); the value goes to NUMBER. The text comes back right-aligned
 * in @p width characters (clamped to 1..14). */
char* input_int(int width, int lo, int hi) ZEM_LINK(input_int);
/** A long-integer field: as input_int() with 32-bit bounds compared unsigned. */
char* input_long(int width, long lo, long hi) ZEM_LINK(input_long);
/** Checks the field being edited: 1 accepted (shown in C_NORMAL), 0 refused
 * (bell unless NO_BEEP, the field starts again). */
int field_check(void) ZEM_LINK(field_check);
/** The number formed by the decimal digits of @p text, others skipped,
 * modulo 2^32. */
uint32_t digits_value(const char* text) ZEM_LINK(digits_value);
/** Starts a form: its first pass shows every field; FIELD = 1. */
void form_begin(void) ZEM_LINK(form_begin);
/** 1 when FIELD is @p n, else 0. */
int field_is(int n) ZEM_LINK(field_is);
/** Ends one pass of the form loop: after the first pass the fields are
 * counted and editing starts at field @p first; keeps FIELD in the form. */
void form_next(int first) ZEM_LINK(form_next);
/** Keeps FIELD within the form: below 1 it becomes 1, past the last field
 * it goes back to the first. */
void field_wrap(void) ZEM_LINK(field_wrap);
/** Adds 1 to word slot @p n (through set(), so a bad n ends the program). */
void bump(int n) ZEM_LINK(bump);
/** A text form field: @p label at row, col, the value in @p buf (the
 * caller's, width + 1 characters or more, written with scopy()), edited in
 * @p width cells (clamped to 1..80) at in_row, in_col; in_row below 1
 * puts the input area at the second column behind the label. Up goes to
 * the field before, Enter and Down to the next; the clear key empties it. */
void form_text(int row, int col, const char* label, char* buf, int width,
               int in_row ZEM_DEFAULT(-1), int in_col ZEM_DEFAULT(-1)) ZEM_LINK(form_text);
/** An integer form field, as form_text() with the bounds of input_int();
 * width clamped to 1..14. */
void form_int(int row, int col, const char* label, char* buf, int width, int lo, int hi,
              int in_row ZEM_DEFAULT(-1), int in_col ZEM_DEFAULT(-1)) ZEM_LINK(form_int);
/** A long-integer form field, as form_text() with the bounds of
 * input_long(); width clamped to 1..14. */
void form_long(int row, int col, const char* label, char* buf, int width, long lo, long hi,
               int in_row ZEM_DEFAULT(-1), int in_col ZEM_DEFAULT(-1)) ZEM_LINK(form_long);
/** The common start of a field routine: the label written, the input area
 * placed as form_text() places it. */
void field_begin(int row, int col, const char* label, char* buf, int width,
                 int in_row ZEM_DEFAULT(-1), int in_col ZEM_DEFAULT(-1)) ZEM_LINK(field_begin);
/** In the first pass shows @p buf in the input area and returns 1;
 * otherwise blanks the input area in C_INPUT and returns 0. */
int field_show(char* buf) ZEM_LINK(field_show);
/** The common end of an edited field: label and value in C_NORMAL, the
 * accepted text copied into @p buf, FIELD moved up or down. */
void field_end(const char* label, char* buf) ZEM_LINK(field_end);
/** The amount field: at most 9 digits, the last two the cents, '-' for a
 * negative amount. @p start non-zero starts from the digits of @p text,
 * 0 starts empty. Returns the digits and the sign character ('-' or a
 * blank) in the library's buffer. */
char* input_amount(int start, const char* text) ZEM_LINK(input_amount);
/** Writes an amount text in 14 cells: 13 right-aligned ("1,234.56"), then
 * the sign cell; more than 10 digits show the last ones; a text over 100
 * characters ends the program ("len err"). */
void put_amount(const char* text) ZEM_LINK(put_amount);
/** An amount form field; @p buf holds 11 characters or more. */
void form_amount(int row, int col, const char* label, char* buf, int in_row ZEM_DEFAULT(-1),
                 int in_col ZEM_DEFAULT(-1)) ZEM_LINK(form_amount);
/** @} */

#ifdef ZEM_NO_SHORT_NAMES
#define ZEM_NAMES_UNDO
#include "zem/names.h"
#undef ZEM_NAMES_UNDO
#endif

#ifdef __cplusplus
}  // extern "C"

/** Thrown by the key monitor to switch options; caught only by
 * option_loop(). Application code must let it pass: a catch (...) in an
 * option function that swallows it breaks option switching. */
struct OptionSwitch {};

}  // namespace zem
#else
/* C has no default arguments: these fill them in as C++ does, so that
 * option("Open  F2") and form_text(9, 9, "Name: ", name, 30) read the same
 * in both languages. */
#ifndef ZEM_NO_SHORT_NAMES
#define ZEM_OPTION_(text, sep, ...) (option)(text, sep)
#define option(...) ZEM_OPTION_(__VA_ARGS__, 0, 0)
#define ZEM_VF_LINE_(text, step, col, ...) (vf_line)(text, step, col)
#define vf_line(...) ZEM_VF_LINE_(__VA_ARGS__, 0, 0)
#define ZEM_FORM5_(f, r, c, l, b, w, ir, ic, ...) (f)(r, c, l, b, w, ir, ic)
#define form_text(...) ZEM_FORM5_(form_text, __VA_ARGS__, -1, -1, 0)
#define field_begin(...) ZEM_FORM5_(field_begin, __VA_ARGS__, -1, -1, 0)
#define ZEM_FORM7_(f, r, c, l, b, w, lo, hi, ir, ic, ...) (f)(r, c, l, b, w, lo, hi, ir, ic)
#define form_int(...) ZEM_FORM7_(form_int, __VA_ARGS__, -1, -1, 0)
#define form_long(...) ZEM_FORM7_(form_long, __VA_ARGS__, -1, -1, 0)
#define ZEM_FORM4_(r, c, l, b, ir, ic, ...) (form_amount)(r, c, l, b, ir, ic)
#define form_amount(...) ZEM_FORM4_(__VA_ARGS__, -1, -1, 0)
#else
#define ZEM_OPTION_(text, sep, ...) (zem_option)(text, sep)
#define zem_option(...) ZEM_OPTION_(__VA_ARGS__, 0, 0)
#define ZEM_VF_LINE_(text, step, col, ...) (zem_vf_line)(text, step, col)
#define zem_vf_line(...) ZEM_VF_LINE_(__VA_ARGS__, 0, 0)
#define ZEM_FORM5_(f, r, c, l, b, w, ir, ic, ...) (f)(r, c, l, b, w, ir, ic)
#define zem_form_text(...) ZEM_FORM5_(zem_form_text, __VA_ARGS__, -1, -1, 0)
#define zem_field_begin(...) ZEM_FORM5_(zem_field_begin, __VA_ARGS__, -1, -1, 0)
#define ZEM_FORM7_(f, r, c, l, b, w, lo, hi, ir, ic, ...) (f)(r, c, l, b, w, lo, hi, ir, ic)
#define zem_form_int(...) ZEM_FORM7_(zem_form_int, __VA_ARGS__, -1, -1, 0)
#define zem_form_long(...) ZEM_FORM7_(zem_form_long, __VA_ARGS__, -1, -1, 0)
#define ZEM_FORM4_(r, c, l, b, ir, ic, ...) (zem_form_amount)(r, c, l, b, ir, ic)
#define zem_form_amount(...) ZEM_FORM4_(__VA_ARGS__, -1, -1, 0)
#endif
#endif

#pragma GCC visibility pop
