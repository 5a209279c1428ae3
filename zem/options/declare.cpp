// Option declarations: groups and options with their hot letters,
// function-key marks, separators and functions, and the TRACE echo.
#include "zem/core/internal.h"
#include "zem/options/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

constexpr int kTextMax = 100;  // longest title or option text (slen)

bool tracing() { return core_w(TRACE) != 0; }

// Stores a text with its zero in the pool and returns the copy. A text
// that does not fit in what is left of the pool is refused: nothing is
// ever written past the pool's end.
char* pool_store(const char* text, int len) {
  Registry& r = opt_reg();
  if (r.pool_next + len + 1 > kPoolSize) error_exit("shorten option descriptions");
  char* copy = r.text_pool + r.pool_next;
  scopy(text, copy);
  return copy;
}

// The option text as it will be shown, built from the declared text:
// the marked hot letter's apostrophes taken out and the text cut before
// its function-key mark. At most kTextMax + 2 characters are kept: more
// than kTextMax is refused by slen all the same.
struct ShownText {
  char text[kTextMax + 3];
  int mark = -1;  // position of the first apostrophe, or -1
  int fkey = 0;   // 2..9, or 0 for none
};

void shape_text(const char* raw, ShownText& out) {
  // The first apostrophe marks the character after it; one at the very
  // end marks nothing and stays in the text as written.
  int k = 0;
  while (raw[k] != 0 && raw[k] != '\'') ++k;
  bool marked = raw[k] == '\'' && raw[k + 1] != 0;
  out.mark = marked ? k : -1;
  // Copy, leaving out the apostrophe and the closing character two places
  // after it (when the text goes on that far).
  int n = 0;
  bool closing = marked && raw[k + 2] != 0;
  for (int i = 0; raw[i] != 0 && n < kTextMax + 2; ++i) {
    if (marked && (i == k || (closing && i == k + 2))) continue;
    out.text[n++] = raw[i];
  }
  out.text[n] = 0;
  // The function-key mark: the first capital F followed by 2..9.
  out.fkey = 0;
  for (int i = 0; i + 1 < n && i <= kTextMax; ++i) {
    if (out.text[i] == 'F' && out.text[i + 1] >= '2' && out.text[i + 1] <= '9') {
      out.fkey = out.text[i + 1] - '0';
      out.text[i] = 0;
      break;
    }
  }
}

// Chooses the hot letter of option op from the declared text: the first,
// second or third character, whichever does not repeat an earlier option
// of the group, unless an apostrophe marks one. Positions past the text's
// end are not tried.
void choose_hot(const char* raw, const ShownText& shown) {
  Registry& r = opt_reg();
  r.o_hotpos[r.op] = 0;
  r.o_hot[r.op] = static_cast<std::uint8_t>(upper(static_cast<unsigned char>(raw[0])));
  for (int pos = 1; pos <= 2 && raw[pos - 1] != 0 && raw[pos] != 0 && hot_duplicate(); ++pos) {
    r.o_hotpos[r.op] = static_cast<std::int16_t>(pos);
    r.o_hot[r.op] = static_cast<std::uint8_t>(upper(static_cast<unsigned char>(raw[pos])));
  }
  if (shown.mark >= 0) {
    r.o_hotpos[r.op] = core_word(shown.mark);
    r.o_hot[r.op] =
        static_cast<std::uint8_t>(upper(static_cast<unsigned char>(raw[shown.mark + 1])));
  }
}

// The end of an option's echo line: its text padded to 22, " )", the hot
// letter again in bright.
void trace_option_end(const char* text, int len) {
  const Registry& r = opt_reg();
  int start = vf_pos();
  if (start > 1999) start = 0;  // where vf_puts_pad starts writing
  vf_puts_pad(text, 22);
  vf_puts(" )");
  int pos = r.o_hotpos[r.op];
  int shown = len > 22 ? len : 22;
  if (pos < shown) {
    bright();
    vf_putc_at(pos < len ? static_cast<unsigned char>(text[pos]) : ' ', start + pos);
    normal();
  }
  if (hot_duplicate()) error_exit(" duplicate. use ' '");
  vf_blanks(3);
}

}  // namespace

void group(const char* title) {
  Registry& r = opt_reg();
  r.for_group = 1;
  r.for_option = 0;
  if (r.bar_group == -1) {
    r.op = 0;
    r.group_no = 0;
    r.bar_group = 0;
  }
  if (tracing()) {
    vf_newline();
    vf_newline();
    vf_puts("group( ");
    bright();
    vf_putc(static_cast<unsigned char>(title[0]));
    normal();
    vf_puts_pad(title[0] != 0 ? title + 1 : title, 20);
    vf_puts(")");
    vf_blanks(6);
  }
  r.g_last[r.group_no] = r.op;
  r.group_no = core_word(r.group_no + 1);
  if (r.group_no > kMaxGroups) error_exit("too many groups");
  int len = slen(title);
  int g = r.group_no;
  r.g_width[g] = core_word(len);
  r.group_count = core_word(g);
  r.g_first[g] = core_word(r.op + 1);
  // Until its first option, the group holds none (g_last below g_first).
  r.g_last[g] = r.op;
  char* copy = pool_store(title, len);
  copy[0] = static_cast<char>(upper(static_cast<unsigned char>(copy[0])));
  r.g_title[g] = copy;
  r.g_hot[g] = static_cast<unsigned char>(copy[0]);
  r.pool_next += len + 1;
  r.o_line[0] = 2;
  r.g_col[g + 1] = core_word(r.g_col[g] + len + 2);
}

void option(const char* text, int sep) {
  Registry& r = opt_reg();
  r.for_option = 1;
  r.for_group = 0;
  if (core_word(sep) == 99) {
    r.o_flags[r.op + 1] |= 1;
    ++r.g_lines[r.group_no];
  }
  if (tracing()) {
    vf_newline();
    vf_blanks(9);
    vf_puts("option( ");
  }
  if (r.pool_next > kPoolCheck) error_exit("shorten option descriptions");
  if (r.group_no == 0) error_exit("first do  group(");
  r.op = core_word(r.op + 1);
  r.g_last[r.group_no] = r.op;
  r.option_count = r.op;
  if (r.op > kMaxOptions) error_exit("too many options");
  int op = r.op;
  ShownText shown;
  shape_text(text, shown);
  choose_hot(text, shown);
  r.o_group[op] = r.group_no;
  if (shown.fkey != 0) {
    r.fkey_op[shown.fkey] = core_word(op);
    r.o_fkey[op] = core_word(shown.fkey);
  }
  int len = slen(shown.text);
  if (len > r.g_width[r.group_no]) r.g_width[r.group_no] = core_word(len);
  ++r.g_lines[r.group_no];
  r.o_text[op] = pool_store(shown.text, len);
  r.o_line[op] = ++r.o_line[0];
  if (r.o_flags[op] & 1) ++r.o_line[0];
  r.pool_next += len + 1;
  if (tracing()) trace_option_end(r.o_text[op], len);
}

void funct(Fn f) {
  Registry& r = opt_reg();
  if (tracing()) {
    vf_puts("funct(  ");
    if (r.for_group) vf_puts_bright("ignored ");
  }
  if (!r.for_group) r.o_fa[r.op] = f;
}

void init(Fn f) {
  Registry& r = opt_reg();
  if (tracing()) vf_puts("init(  ");
  if (r.for_group) r.g_init_fa[r.group_no] = f;
  if (r.for_option) r.o_init_fa[r.op] = f;
}

void leave(Fn f) {
  Registry& r = opt_reg();
  if (tracing()) vf_puts("leave(  ");
  if (r.for_group) r.g_leave_fa[r.group_no] = f;
  if (r.for_option) r.o_leave_fa[r.op] = f;
}

void default_opt() {
  Registry& r = opt_reg();
  if (tracing()) {
    vf_puts("default_opt(  ");
    if (r.for_group) vf_puts_bright(" ignored ");
  }
  if (!r.for_group) core_w(DEF_OPT) = r.op;
}

void help(Fn f) { opt_reg().help_fn = f; }

void exit_funct(Fn f) { opt_reg().exit_fn = f; }

}  // namespace zem
