// ttydemo: the terminal console at work. It draws a screen with every glyph
// and colour, shows each key and the shift flags as the BIOS reports them,
// runs a short animation on 'a', ends with a fatal error on 'e', and leaves
// on ALT X.
#include <zem/zem.h>

#include <cstdio>

using namespace zem;

namespace {

struct KeyName {
  int scan;
  const char* name;
};
constexpr KeyName kNames[] = {
    {0x3B, "F1"},      {0x3C, "F2"},     {0x3D, "F3"},        {0x3E, "F4"},      {0x3F, "F5"},
    {0x40, "F6"},      {0x41, "F7"},     {0x42, "F8"},        {0x43, "F9"},      {0x44, "F10"},
    {0x85, "F11"},     {0x86, "F12"},    {0x48, "Up"},        {0x50, "Down"},    {0x4B, "Left"},
    {0x4D, "Right"},   {0x47, "Home"},   {0x4F, "End"},       {0x49, "PgUp"},    {0x51, "PgDn"},
    {0x52, "Ins"},     {0x53, "Del"},    {0x54, "Shift+F1"},  {0x5E, "Ctrl+F1"}, {0x68, "Alt+F1"},
    {0x8D, "Ctrl+Up"}, {0x98, "Alt+Up"}, {0x0F, "Shift+Tab"},
};

int g_keys = 0;  // keys read so far

const char* key_name(int al, int ah) {
  static char buf[24];
  if (al == 0) {
    for (const KeyName& k : kNames) {
      if (k.scan == ah) return k.name;
    }
    // Alt+letter: the letter of its scan code.
    static const char kRow[] = "QWERTYUIOP....ASDFGHJKL.....ZXCVBNM";
    if (ah >= 0x10 && ah <= 0x32 && kRow[ah - 0x10] != '.') {
      std::snprintf(buf, sizeof buf, "Alt+%c", kRow[ah - 0x10]);
      return buf;
    }
    return "(extended)";
  }
  switch (al) {
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 32:
      return "Space";
    default:
      break;
  }
  if (al < 32) {
    std::snprintf(buf, sizeof buf, "Ctrl+%c", '@' + al);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "'%c'", al);
  return buf;
}

void label(int row, int col, const char* text) {
  vf_at(row, col);
  vf_puts(text);
}

void draw() {
  set_attr(WHITE ONBLUE);
  vf_cls();
  set_attr(BRIGHTWHITE ONCYAN);
  vf_at(1, 1);
  vf_puts_pad(" ttydemo - the zem terminal console", 80);
  set_attr(YELLOW ONBLUE);
  vf_box(3, 3, 60, 6);
  set_attr(BRIGHTWHITE ONBLUE);
  label(4, 5, "Last key:");
  label(5, 5, "BIOS word:");
  label(6, 5, "Shift flags:");
  label(7, 5, "Keys read:");
  // Start-up found the screen by printing through the standard output.
  label(8, 5, get(C_DOS) != 0 ? "Start-up probe: screen found" : "Start-up probe: not found");
  set_attr(WHITE ONBLUE);
  label(11, 3, "Every byte of code page 437:");
  for (int b = 0; b < 256; ++b) {
    set_attr(b < 128 ? (BRIGHTWHITE ONBLACK) : (YELLOW ONRED));
    vf_at(12 + b / 64, 9 + b % 64);
    vf_putc(b);
  }
  set_attr(WHITE ONBLUE);
  label(17, 3, "The 16 colours, and blinking:");
  for (int fg = 0; fg < 16; ++fg) {
    set_attr(fg | (fg == 0 ? ONWHITE : ONBLACK));
    vf_at(18, 9 + fg * 4);
    vf_puts(" Ab ");
  }
  set_attr(0x80 | (BRIGHTWHITE ONRED));
  label(19, 9, " blink ");
  set_attr(WHITE ONBLUE);
  label(22, 3, "Keys: any key shows itself; a = animation; e = fatal error; ALT X ends.");
  vf_cursor(25, 1);
}

void show(int al, int ah, int flags) {
  char line[64];
  set_attr(BRIGHTWHITE ONBLUE);
  vf_at(4, 19);
  vf_puts_pad(g_keys == 0 ? "-" : key_name(al, ah), 20);
  std::snprintf(line, sizeof line, "AH=%02X AL=%02X  %04X", ah, al, ah << 8 | al);
  vf_at(5, 19);
  vf_puts_pad(g_keys == 0 ? "-" : line, 30);
  vf_at(6, 19);
  vf_putbits(flags);
  vf_puts(flags & ZEM_ALT ? "  ALT held" : "          ");
  vf_at(7, 19);
  vf_putnum_right(g_keys, 5);
  vf_cursor(4, 19);
}

// A block runs along row 20, one cell per display frame; a key stops it.
void animate() {
  for (int c = 1; c <= 80; ++c) {
    set_attr(YELLOW ONBLUE);
    vf_at(20, c);
    vf_putc(0xDB);
    if (c > 1) {
      vf_at(20, c - 1);
      vf_putc(0xB1);
    }
    if (console().dos_key_available()) break;
  }
  set_attr(WHITE ONBLUE);
  vf_at(20, 1);
  vf_blanks(80);
}

void goodbye() {
  vf_at(23, 1);
  vf_puts("ttydemo: goodbye");
}

}  // namespace

int main() {
  zem_initalize();
  exit_funct(goodbye);
  draw();
  int al = 0, ah = 0, shown = -1;
  // The shift flags are shown as they change, every key as it comes: the
  // loop polls like the library's own key waits, which sleep on the
  // terminal while nothing happens.
  for (;;) {
    read_shift();
    int flags = getb(K_CODE) & 0xFF;
    bool key = console().dos_key_available();
    if (key) {
      read_key();  // ALT X ends the program here
      al = getb(K_AL_REG) & 0xFF;
      ah = getb(K_AH_REG) & 0xFF;
      ++g_keys;
    }
    if (key || flags != shown) show(al, ah, flags);
    shown = flags;
    if (key && al == 'a') animate();
    if (key && al == 'e') error_exit("demo error");
  }
}
