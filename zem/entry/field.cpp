// Field editor: text, integer and long-integer fields typed into a one-line
// input area, checked when finished and refused with the bell.
#include <cstring>

#include "zem/core/internal.h"
#include "zem/entry/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

FieldEditor g_field;

// Sets field_type back to text when an integer or long field is left in
// any way, also by the key monitor's jump to the dispatcher, so that the
// next field edited is not taken for a number.
struct TextTypeOnExit {
  ~TextTypeOnExit() { g_field.field_type = 1; }
};

bool is_number_type() { return g_field.field_type == 2 || g_field.field_type == 3; }

int key() { return core_b(KEY); }
int ikey() { return core_w(IKEY); }
bool extended(int scan) { return ikey() == 0 && core_w(IK_EXT) == scan; }

// Write position and hardware cursor on cell p; the write position is p
// itself, also past the screen, so that an echo there shows nothing.
void move_to(int p) {
  vf_cursor_pos(p);
  vf_setpos(p);
}

void blanks_at(int p, int count) {
  vf_setpos(p);
  vf_blanks(count);
}

// The run time's text-to-number conversion: leading blanks skipped, digits
// up to the first other character, modulo 65536.
std::uint16_t text_number(const char* s) {
  while (*s == ' ') ++s;
  std::uint16_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = static_cast<std::uint16_t>(v * 10 + (*s - '0'));
  return v;
}

bool digits_and_blanks(const char* s) {
  for (; *s; ++s)
    if (*s != ' ' && (*s < '0' || *s > '9')) return false;
  return true;
}

void reset_field() {
  FieldEditor& f = g_field;
  f.field_reset = false;
  blanks_at(f.field_pos, f.field_width);
  f.field_count = 0;
  std::memset(ent_field_pad(), ' ', kFieldPad);
  std::memset(ent_field_buf(), 0, kFieldBuf);
  f.field_text = ent_field_buf();
}

}  // namespace

FieldEditor& ent_field() { return g_field; }

void ent_put_text(const char* s) {
  for (; *s; ++s) vf_putc(static_cast<unsigned char>(*s));
}

bool ent_key_up() { return extended(ZEM_SCAN_UP); }

// ==== Editing =============================================================

char* input_field(int width) {
  FieldEditor& f = g_field;
  width = ent_clamp_width(width, kFieldMax);
  f.field_reset = true;
  const int saved_color = core_w(COLOR);
  f.field_width = static_cast<std::int16_t>(width);
  f.field_pos = static_cast<std::int16_t>(vf_pos());
  for (;;) {
    set_attr(core_w(C_INPUT));
    if (f.field_reset) reset_field();
    if (f.field_count < width) move_to(f.field_pos + f.field_count);
    wait_key();
    if (extended(ZEM_SCAN_UP) || extended(ZEM_SCAN_DOWN) || key() == core_b(CLEAR_KEY)) break;
    if (ikey() == 32 && f.field_count == 0) setb(KEY, 13);
    if (key() == 13 && field_check()) {
      set_attr(saved_color);
      return f.field_text;
    }
    if (extended(ZEM_SCAN_LEFT)) setb(KEY, 8);
    if (key() == 8 && f.field_count > 0) {
      --f.field_count;
      blanks_at(f.field_pos + f.field_count, 2);
      continue;
    }
    if (ikey() >= 32 && ikey() <= 126 && !f.field_reset) {
      ent_field_buf()[f.field_count++] = static_cast<char>(key());
      vf_putc(key() & 0xFF);
      if (f.field_count >= width && field_check()) {
        set_attr(saved_color);
        return f.field_text;
      }
    }
  }
  // Left by an arrow or the clear key: the empty text.
  normal();
  blanks_at(f.field_pos, width);
  f.field_count = 0;
  ent_field_buf()[0] = 0;
  set_attr(saved_color);
  return ent_field_buf();
}

char* input_int(int width, int lo, int hi) {
  TextTypeOnExit on_exit;
  g_field.int_lo = static_cast<std::uint16_t>(lo);
  g_field.int_hi = static_cast<std::uint16_t>(hi);
  g_field.field_type = 2;
  return input_field(ent_clamp_width(width, kNumberMax));
}

char* input_long(int width, long lo, long hi) {
  TextTypeOnExit on_exit;
  g_field.long_lo = static_cast<std::uint32_t>(lo);
  g_field.long_hi = static_cast<std::uint32_t>(hi);
  g_field.field_type = 3;
  return input_field(ent_clamp_width(width, kNumberMax));
}

// ==== Checking ============================================================

int field_check() {
  FieldEditor& f = g_field;
  char* buf = ent_field_buf();
  buf[f.field_count] = 0;
  if (is_number_type()) {
    // Right-aligned in the field width; the pad in front supplies the
    // leading blanks, and a text never starts in front of the pad.
    int start = f.field_count - f.field_width;
    if (start < -kFieldPad) start = -kFieldPad;
    f.field_text = buf + start;
  }
  bool accept = true;
  if (f.field_count == 0) {
    f.field_type = 1;
  } else if (f.field_type == 2) {
    const std::uint16_t number = text_number(f.field_text);
    core_w(NUMBER) = static_cast<std::int16_t>(number);
    accept = number >= f.int_lo && number <= f.int_hi;
  } else if (f.field_type == 3) {
    const std::uint32_t value = digits_value(f.field_text);
    accept = value >= f.long_lo && value <= f.long_hi;
  }
  if (accept && is_number_type() && !digits_and_blanks(f.field_text)) accept = false;

  if (!accept) {
    f.field_text = buf;
    f.field_count = 0;
    if (core_w(NO_BEEP) == 0) core_bell();
    f.field_reset = true;
    return 0;
  }
  normal();
  blanks_at(f.field_pos, f.field_width);
  vf_setpos(f.field_pos);
  ent_put_text(f.field_text);
  move_to(f.field_pos);
  f.field_type = 1;
  return 1;
}

std::uint32_t digits_value(const char* text) {
  std::uint32_t v = 0;
  for (; *text; ++text)
    if (*text >= '0' && *text <= '9') v = v * 10u + static_cast<std::uint32_t>(*text - '0');
  return v;
}

}  // namespace zem
