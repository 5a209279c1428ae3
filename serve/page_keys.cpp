// Writes the page's key tables (JavaScript) from the keyboard's own: run at
// build time, its output goes into the page where page.js says @KEYS@.
//
//   zem_page_keys OUT.js
//
// SCAN: KeyboardEvent.code -> [PC scan code (set 1), E0 prefix]. A key
// that types a character takes the scan code of its US character from the
// BIOS table (bios_keys.cpp); the other keys take theirs from zem/keys.h.
// US: each printable ASCII character -> the scan code of its US key, the
// keys pasted text is typed with.
#include <cstdio>
#include <string>

#include "zem/console/bios_keys.h"
#include "zem/keys.h"

namespace {

// The keys of characters, by the US character on them (unshifted).
struct CharKey {
  const char* code;
  char us;
};
constexpr CharKey kCharKeys[] = {
    {"Backquote", '`'},    {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['},
    {"BracketRight", ']'}, {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},
    {"Comma", ','},        {"Period", '.'},     {"Slash", '/'},     {"Space", ' '},
};

// The other keys: scan code and E0 prefix.
struct NamedKey {
  const char* code;
  int scan;
  bool e0;
};
constexpr NamedKey kNamedKeys[] = {
    {"Escape", ZEM_SCAN_ESC, false},
    {"Backspace", ZEM_SCAN_BACKSPACE, false},
    {"Tab", ZEM_SCAN_TAB, false},
    {"Enter", ZEM_SCAN_ENTER, false},
    {"ControlLeft", ZEM_SCAN_CTRL, false},
    {"ShiftLeft", ZEM_SCAN_LEFT_SHIFT, false},
    {"ShiftRight", ZEM_SCAN_RIGHT_SHIFT, false},
    {"NumpadMultiply", ZEM_SCAN_KP_STAR, false},
    {"AltLeft", ZEM_SCAN_ALT, false},
    {"CapsLock", ZEM_SCAN_CAPS_LOCK, false},
    {"NumLock", ZEM_SCAN_NUM_LOCK, false},
    {"ScrollLock", ZEM_SCAN_SCROLL_LOCK, false},
    {"Numpad7", ZEM_SCAN_HOME, false},
    {"Numpad8", ZEM_SCAN_UP, false},
    {"Numpad9", ZEM_SCAN_PGUP, false},
    {"NumpadSubtract", ZEM_SCAN_KP_MINUS, false},
    {"Numpad4", ZEM_SCAN_LEFT, false},
    {"Numpad5", ZEM_SCAN_KP_5, false},
    {"Numpad6", ZEM_SCAN_RIGHT, false},
    {"NumpadAdd", ZEM_SCAN_KP_PLUS, false},
    {"Numpad1", ZEM_SCAN_END, false},
    {"Numpad2", ZEM_SCAN_DOWN, false},
    {"Numpad3", ZEM_SCAN_PGDN, false},
    {"Numpad0", ZEM_SCAN_INS, false},
    {"NumpadDecimal", ZEM_SCAN_DEL, false},
    {"F11", ZEM_SCAN_F11, false},
    {"F12", ZEM_SCAN_F12, false},
    // Keys of keyboards beyond the US one: the 102nd key, and two Japanese.
    {"IntlBackslash", 0x56, false},
    {"IntlRo", 0x73, false},
    {"IntlYen", 0x7D, false},
    // The grey keys: the E0 forms of keys of the main block and the keypad.
    {"NumpadEnter", ZEM_SCAN_ENTER, true},
    {"ControlRight", ZEM_SCAN_CTRL, true},
    {"NumpadDivide", ZEM_SCAN_SLASH, true},
    {"PrintScreen", ZEM_SCAN_KP_STAR, true},
    {"AltRight", ZEM_SCAN_ALT, true},
    {"Home", ZEM_SCAN_HOME, true},
    {"ArrowUp", ZEM_SCAN_UP, true},
    {"PageUp", ZEM_SCAN_PGUP, true},
    {"ArrowLeft", ZEM_SCAN_LEFT, true},
    {"ArrowRight", ZEM_SCAN_RIGHT, true},
    {"End", ZEM_SCAN_END, true},
    {"ArrowDown", ZEM_SCAN_DOWN, true},
    {"PageDown", ZEM_SCAN_PGDN, true},
    {"Insert", ZEM_SCAN_INS, true},
    {"Delete", ZEM_SCAN_DEL, true},
    // The Windows keys and the menu key (E0 5B, 5C, 5D).
    {"MetaLeft", 0x5B, true},
    {"MetaRight", 0x5C, true},
    {"ContextMenu", 0x5D, true},
};

bool failed = false;

int scan_of(char c) {
  int s = zem::bios_scan_of_ascii(static_cast<unsigned char>(c));
  if (s == 0) {
    std::fprintf(stderr, "zem_page_keys: no US key types '%c'\n", c);
    failed = true;
  }
  return s;
}

void entry(std::string& out, const char* name, int scan, bool e0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s: [0x%02x%s],", name, scan, e0 ? ", true" : "");
  out += buf;
}

// A JavaScript string literal of one ASCII character.
std::string quoted(char c) {
  std::string q(1, '\'');
  if (c == '\'' || c == '\\') q.push_back('\\');
  q.push_back(c);
  q.push_back('\'');
  return q;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zem_page_keys OUT.js\n");
    return 2;
  }
  std::string out =
      "  // Written at build time by serve/page_keys.cpp from the keyboard's tables.\n"
      "  // KeyboardEvent.code -> [PC scan code (set 1), E0 prefix]\n"
      "  const SCAN = {";
  char name[16];
  for (char c = '0'; c <= '9'; ++c) {
    std::snprintf(name, sizeof name, "Digit%c", c);
    entry(out, name, scan_of(c), false);
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    std::snprintf(name, sizeof name, "Key%c", c - 'a' + 'A');
    entry(out, name, scan_of(c), false);
  }
  for (const CharKey& k : kCharKeys) entry(out, k.code, scan_of(k.us), false);
  for (int f = 0; f < 10; ++f) {
    std::snprintf(name, sizeof name, "F%d", f + 1);
    entry(out, name, ZEM_SCAN_F1 + f, false);
  }
  for (const NamedKey& k : kNamedKeys) entry(out, k.code, k.scan, k.e0);
  out +=
      "};\n"
      "  // The US key of each printable ASCII character, for pasted text.\n"
      "  const US = {";
  for (int c = 32; c <= 126; ++c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s: 0x%02x,", quoted(static_cast<char>(c)).c_str(),
                  scan_of(static_cast<char>(c)));
    out += buf;
  }
  out += "};\n";
  if (failed) return 1;
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
