// The terminal input decoder: key sequences to the PC keys they stand for.
#include "zem/console/terminal/decoder.h"

#include <csignal>

#include "zem/console/bios_keys.h"
#include "zem/console/cp437.h"

namespace zem {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Characters typed that have a code page 437 byte only outside the glyphs
// that the table maps back, or only by likeness.
struct Extra {
  char32_t cp;
  std::uint8_t byte;
};
constexpr Extra kExtras[] = {
    {0x00A7, 0x15},  // section sign: only among the glyphs 1..31
    {0x00B6, 0x14},  // pilcrow: likewise
    {0x03B2, 0xE1},  // beta, drawn as sharp s
    {0x03BC, 0xE6},  // mu, drawn as micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary sum
    {0x2205, 0xED},  // empty set
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element of
    {0x22C5, 0xFA},  // dot operator
    {0x2022, 0xF9},  // bullet
};

// Parsed parameters of a control sequence: up to 8 fields of up to 4
// colon-separated parts; -1 where a part is empty.
struct Params {
  std::uint8_t priv = 0;   // '<' '=' '>' '?' before the parameters, else 0
  std::uint8_t inter = 0;  // the last intermediate byte, else 0
  int count = 0;
  std::int64_t v[8][4];
  bool bad = false;

  std::int64_t get(int field, int part, std::int64_t def) const {
    if (field >= count) return def;
    std::int64_t x = v[field][part];
    return x < 0 ? def : x;
  }
};

Params parse(const std::uint8_t* s, int n) {
  Params p;
  for (auto& f : p.v) {
    for (auto& x : f) x = -1;
  }
  int i = 0;
  if (n > 0 && s[0] >= 0x3C && s[0] <= 0x3F) p.priv = s[i++];
  int field = 0, part = 0;
  bool any = false;
  for (; i < n; ++i) {
    std::uint8_t b = s[i];
    if (b >= '0' && b <= '9') {
      if (p.inter != 0) p.bad = true;
      if (field >= 8) continue;
      std::int64_t& x = p.v[field][part];
      if (x < 0) x = 0;
      if (x < 100'000'000) x = x * 10 + (b - '0');
      any = true;
    } else if (b == ';') {
      if (++field >= 8) field = 8;  // fields past the eighth are read and ignored
      part = 0;
      any = true;
    } else if (b == ':') {
      if (++part >= 4) {
        p.bad = true;
        part = 3;
      }
      any = true;
    } else if (b >= 0x20 && b <= 0x2F) {
      p.inter = b;
    } else {
      p.bad = true;  // a private marker in the middle
    }
  }
  p.count = any ? (field >= 8 ? 8 : field + 1) : 0;
  return p;
}

// Modifier field (1 + bits: Shift 1, Alt 2, Ctrl 4; caps 64, num 128) to
// BIOS held bits and lock bits.
std::uint8_t mods_of(std::int64_t m) {
  std::int64_t bits = m > 0 ? m - 1 : 0;
  std::uint8_t f = 0;
  if (bits & 1) f |= ZEM_LEFT_SHIFT;
  if (bits & 2) f |= ZEM_ALT;
  if (bits & 4) f |= ZEM_CTRL;
  return f;
}
std::uint8_t locks_of(std::int64_t m) {
  std::int64_t bits = m > 0 ? m - 1 : 0;
  std::uint8_t f = 0;
  if (bits & 64) f |= ZEM_CAPS_LOCK;
  if (bits & 128) f |= ZEM_NUM_LOCK;
  return f;
}

// A named key with held keys; the keypad 5 is a keypad key.
TtyKey named(Key k, std::uint8_t mods) {
  TtyKey t;
  bios_key_of(k, t.scan, t.extended);
  t.flags = mods;
  return t;
}
TtyKey keypad5(std::uint8_t mods);

// Keys ending in a letter: CSI X, CSI 1 ; m X, SS3 X. 'E' is the keypad 5.
struct LetterKey {
  std::uint8_t final_byte;
  Key key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', Key::Up},  {'B', Key::Down}, {'C', Key::Right}, {'D', Key::Left}, {'H', Key::Home},
    {'F', Key::End}, {'P', Key::F1},   {'Q', Key::F2},    {'R', Key::F3},   {'S', Key::F4},
};

bool letter_key(std::uint8_t f, std::uint8_t mods, TtyKey& key) {
  if (f == 'E') {
    key = keypad5(mods);
    return true;
  }
  for (const LetterKey& k : kLetterKeys) {
    if (k.final_byte == f) {
      key = named(k.key, mods);
      return true;
    }
  }
  return false;
}

// rxvt's modified arrows: lower-case finals (Shift with CSI, Ctrl with SS3).
bool rxvt_arrow(std::uint8_t f, Key& k) {
  if (f < 'a' || f > 'd') return false;
  static constexpr Key kArrows[] = {Key::Up, Key::Down, Key::Right, Key::Left};
  k = kArrows[f - 'a'];
  return true;
}

// Keys ending in '~': CSI n ~ (xterm, the Linux console, rxvt). The Linux
// console's Shift+F3..F10 come as numbers of their own.
struct TildeKey {
  std::uint8_t n;
  Key key;
  std::uint8_t mods;  // held keys the number itself stands for
};
constexpr TildeKey kTildeKeys[] = {
    {1, Key::Home, 0},
    {2, Key::Ins, 0},
    {3, Key::Del, 0},
    {4, Key::End, 0},
    {5, Key::PgUp, 0},
    {6, Key::PgDn, 0},
    {7, Key::Home, 0},
    {8, Key::End, 0},
    {11, Key::F1, 0},
    {12, Key::F2, 0},
    {13, Key::F3, 0},
    {14, Key::F4, 0},
    {15, Key::F5, 0},
    {17, Key::F6, 0},
    {18, Key::F7, 0},
    {19, Key::F8, 0},
    {20, Key::F9, 0},
    {21, Key::F10, 0},
    {23, Key::F11, 0},
    {24, Key::F12, 0},
    {25, Key::F3, ZEM_LEFT_SHIFT},
    {26, Key::F4, ZEM_LEFT_SHIFT},
    {28, Key::F5, ZEM_LEFT_SHIFT},
    {29, Key::F6, ZEM_LEFT_SHIFT},
    {31, Key::F7, ZEM_LEFT_SHIFT},
    {32, Key::F8, ZEM_LEFT_SHIFT},
    {33, Key::F9, ZEM_LEFT_SHIFT},
    {34, Key::F10, ZEM_LEFT_SHIFT},
};

bool tilde_key(std::int64_t n, std::uint8_t mods, TtyKey& key) {
  for (const TildeKey& k : kTildeKeys) {
    if (k.n == n) {
      key = named(k.key, static_cast<std::uint8_t>(mods | k.mods));
      return true;
    }
  }
  return false;
}

// kitty keypad codes 57399..57427 as the PC's keypad keys (see
// tty_kitty_keypad), in the order of the codes.
struct PadKey {
  std::uint8_t scan;  // 0: no PC key (KP =, KP separator)
  bool extended;
  bool digit;  // typed as with Num Lock on (the digits, .), else as with it off
};
constexpr PadKey kPadKeys[] = {
    {0x52, false, true},  {0x4F, false, true},  {0x50, false, true},  {0x51, false, true},
    {0x4B, false, true},  {0x4C, false, true},  {0x4D, false, true},  {0x47, false, true},
    {0x48, false, true},  {0x49, false, true},   // KP_0 .. KP_9
    {0x53, false, true},                         // KP .
    {0x35, true, false},  {0x37, false, false},  // KP /, KP *
    {0x4A, false, false}, {0x4E, false, false},  // KP -, KP +
    {0x1C, true, false},                         // KP Enter
    {0, false, false},    {0, false, false},     // KP =, KP separator
    {0x4B, false, false}, {0x4D, false, false}, {0x48, false, false}, {0x50, false, false},
    {0x49, false, false}, {0x51, false, false}, {0x47, false, false}, {0x4F, false, false},
    {0x52, false, false}, {0x53, false, false},  // Left Right Up Down PgUp PgDn Home End Ins Del
    {0x4C, false, false},                        // KP Begin (the 5)
};
constexpr std::uint32_t kKittyKeypad = 57399;
static_assert(sizeof kPadKeys / sizeof kPadKeys[0] == 57427 - kKittyKeypad + 1);

// A keypad key: typed with the Num Lock state that makes it what the
// terminal says it is (a digit or a cursor key) whatever Shift does; Ctrl
// and ALT as on the PC.
TtyKey pad_key(std::uint8_t scan, bool extended, bool digit, std::uint8_t mods) {
  TtyKey t;
  t.scan = scan;
  t.extended = extended;
  t.flags = mods & ZEM_HELD_KEYS;
  const bool shift = (t.flags & (ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT)) != 0;
  if (digit != shift) t.flags |= ZEM_NUM_LOCK;
  return t;
}

// A printable ASCII character's key, with held keys.
TtyKey ascii_key(unsigned char c, std::uint8_t mods) {
  TtyKey t;
  t.scan = bios_scan_of_ascii(c);
  t.cp437 = t.scan != 0 ? c : -1;
  t.flags = mods;
  return t;
}

TtyKey kitty_keypad(std::uint32_t code, std::uint8_t mods) {
  const PadKey& k = kPadKeys[code - kKittyKeypad];
  if (k.scan == 0) {  // keys the PC's keypad has not: their characters, plain only
    if (mods & (ZEM_ALT | ZEM_CTRL)) return {};
    return ascii_key(code == 57415 ? '=' : ',', 0);
  }
  return pad_key(k.scan, k.extended, k.digit, mods);
}

// The keypad 5 as a cursor key (CSI E, the Linux console's CSI G).
TtyKey keypad5(std::uint8_t mods) { return pad_key(0x4C, false, false, mods); }

// Application keypad: SS3 p..y are the digits, j k l m n o X the others,
// as the kitty keypad codes.
TtyKey ss3_keypad(std::uint8_t f) {
  struct Other {
    std::uint8_t final_byte;
    std::uint32_t code;
  };
  static constexpr Other kOthers[] = {{'j', 57411}, {'k', 57413}, {'l', 57416}, {'m', 57412},
                                      {'n', 57409}, {'o', 57410}, {'X', 57415}};  // * + , - . / =
  if (f >= 'p' && f <= 'y') return kitty_keypad(kKittyKeypad + (f - 'p'), 0);
  for (const Other& o : kOthers) {
    if (o.final_byte == f) return kitty_keypad(o.code, 0);
  }
  return {};
}

// Upper case of a Latin-1 letter (the fallback when a terminal reports a
// shifted key by its unshifted code alone).
char32_t upper_of(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}
bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0xFE && c != 0xD7 && c != 0xF7);
}

// The key of a typed character with held keys; none when no PC key types
// it (a character beyond ASCII comes alone, with no key: never with Ctrl or
// ALT).
TtyKey char_key(char32_t c, std::uint8_t mods) {
  if (c < 128) {
    if (c < 32 || c == 127) return {};
    return ascii_key(static_cast<unsigned char>(c), mods);
  }
  TtyKey t;
  if (mods & (ZEM_CTRL | ZEM_ALT)) return t;
  t.cp437 = tty_cp437_of(c);
  return t;
}

}  // namespace

int tty_signal_of(const TtyEvent& e) {
  if (e.kind != TtyEvent::KeyPress || (e.flags & (ZEM_CTRL | ZEM_ALT)) != ZEM_CTRL) return 0;
  if (e.scan == bios_scan_of_ascii('c')) return SIGINT;
  if (e.scan == bios_scan_of_ascii('z')) return SIGTSTP;
  if (e.scan == bios_scan_of_ascii('\\')) return SIGQUIT;
  return 0;
}

bool tty_alt_x(const TtyEvent& e) {
  return e.kind == TtyEvent::KeyPress && e.scan == ZEM_SCAN_X && !e.extended && (e.flags & ZEM_ALT);
}

bool tty_kitty_keypad_digit(std::uint32_t code, std::uint8_t& scan) {
  if (code < kKittyKeypad || code > 57427) return false;
  const PadKey& k = kPadKeys[code - kKittyKeypad];
  // The digit keys are those that store nothing with ALT (but the . key).
  if (k.scan == 0 || k.scan == 0x53 || bios_scan_key(k.scan, k.extended, -1, ZEM_ALT) != 0)
    return false;
  scan = k.scan;
  return true;
}

int tty_cp437_of(char32_t cp) {
  for (const Extra& e : kExtras) {
    if (e.cp == cp) return e.byte;
  }
  int b = unicode_to_cp437(cp);
  if (b < 0x20 || b == 0x7F) return -1;  // the glyphs of control bytes are never typed
  return b;
}

TtyDecoder::TtyDecoder(std::uint64_t esc_ns, std::uint64_t seq_ns)
    : esc_ns_(esc_ns), seq_ns_(seq_ns) {}

void TtyDecoder::enter(State s, std::uint64_t now_ns) {
  state_ = s;
  since_ = now_ns;
  if (s == Csi || s == Ss3) {
    seq_len_ = 0;
    seq_overflow_ = false;
  }
}

std::uint64_t TtyDecoder::deadline() const {
  switch (state_) {
    case Ground:
      return UINT64_MAX;
    case Esc:
      return since_ + esc_ns_;
    case Csi:
    case Ss3:
      return since_ + (seq_len_ == 0 ? esc_ns_ : seq_ns_);
    default:
      return since_ + seq_ns_;
  }
}

void TtyDecoder::key(const TtyKey& k, std::uint8_t mods, std::vector<TtyEvent>& out) {
  if (k.none()) return;
  TtyEvent e;
  e.kind = TtyEvent::KeyPress;
  e.scan = k.scan;
  e.extended = k.extended;
  e.cp437 = k.cp437;
  e.flags = k.flags;
  e.mods = mods;
  out.push_back(e);
}

void TtyDecoder::tick(std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  if (state_ == Ground || now_ns < deadline()) return;
  switch (state_) {
    case Esc:
      key(named(Key::Esc, alt_ ? ZEM_ALT : 0), alt_ ? ZEM_ALT : 0, out);  // Alt+Esc, or Esc
      break;
    case Csi:
      if (seq_len_ == 0) key(ascii_key('[', ZEM_ALT), ZEM_ALT, out);
      break;
    case Ss3:
      if (seq_len_ == 0) key(ascii_key('O', ZEM_ALT), ZEM_ALT, out);
      break;
    default:
      break;  // an unfinished sequence or character: dropped
  }
  state_ = Ground;
  alt_ = false;
}

// Control bytes that are not Ctrl+letter: the key, and whether Ctrl is
// held with it. After ESC, ALT is held too (and wins over Ctrl).
struct C0Key {
  std::uint8_t byte;
  std::uint8_t scan;
  bool ctrl;
};
constexpr C0Key kC0Keys[] = {
    {0x0D, 0x1C, false},  // Enter
    {0x09, 0x0F, false},  // Tab
    {0x7F, 0x0E, false},  // Backspace (the erase character ^?)
    {0x00, 0x03, true},   // Ctrl+2, Ctrl+Space, Ctrl+@
    {0x1C, 0x2B, true},   // Ctrl+backslash
    {0x1D, 0x1B, true},   // Ctrl+]
    {0x1E, 0x07, true},   // Ctrl+6
    {0x1F, 0x0C, true},   // Ctrl+- (terminals send it for Ctrl+/)
};

void TtyDecoder::c0_key(std::uint8_t b, bool alt, std::vector<TtyEvent>& out) {
  const std::uint8_t mods = alt ? ZEM_ALT : 0;
  TtyKey k;
  k.flags = mods;
  if (b == 0x08) {  // Ctrl+Backspace, unless ^H is the terminal's erase character
    k = named(Key::Backspace, erase_is_bs_ || alt ? mods : ZEM_CTRL);
  } else if (b >= 1 && b <= 26) {  // Ctrl+letter (but Tab and Enter)
    k.scan = bios_scan_of_ascii(static_cast<unsigned char>('a' + b - 1));
    k.flags |= ZEM_CTRL;
  }
  for (const C0Key& c : kC0Keys) {
    if (c.byte == b) {
      k.scan = c.scan;
      k.flags = static_cast<std::uint8_t>(mods | (c.ctrl ? ZEM_CTRL : 0));
    }
  }
  key(k, mods, out);
}

// One byte of input, handed to the state it arrives in.
void TtyDecoder::feed(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  tick(now_ns, out);
  switch (state_) {
    case Ground:
      alt_ = false;
      if (b == kEsc) {
        enter(Esc, now_ns);
        return;
      }
      since_ = now_ns;  // a UTF-8 character may start here
      ground(b, out);
      return;
    case Esc:
      return esc_byte(b, now_ns, out);
    case Csi:
      return csi_byte(b, now_ns, out);
    case Ss3:
      return ss3_byte(b, now_ns, out);
    case LinuxF:
      return linux_f_byte(b, now_ns, out);
    case X10:  // button and position, not keys
      if (++seq_len_ == 3) {
        state_ = Ground;
        alt_ = false;
      }
      return;
    case Dcs:
      return dcs_byte(b, out);
    case DcsEsc:
      state_ = Ground;
      dcs_done(out);
      if (b != '\\') feed(b, now_ns, out);
      return;
    case Utf8:
      return utf8_byte(b, now_ns, out);
  }
}

// A parameter or intermediate byte of a sequence, kept while there is room.
void TtyDecoder::collect(std::uint8_t b) {
  if (seq_len_ < kMaxSeq)
    seq_[seq_len_++] = b;
  else
    seq_overflow_ = true;
}

// After ESC: a sequence's introducer, ESC again, or an Alt key.
void TtyDecoder::esc_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  if (b == '[') {
    enter(Csi, now_ns);
  } else if (b == 'P' && replies_ && !alt_) {
    enter(Csi, now_ns);  // clears the collected bytes
    state_ = Dcs;
  } else if (b == 'O') {
    enter(Ss3, now_ns);
  } else if (b == kEsc) {
    if (alt_) key(named(Key::Esc, ZEM_ALT), ZEM_ALT, out);  // ESC ESC ESC: Alt+Esc, then a new ESC
    alt_ = !alt_;
    since_ = now_ns;
  } else {
    alt_ = true;
    state_ = Ground;
    since_ = now_ns;
    ground(b, out);
    if (state_ == Ground) alt_ = false;
  }
}

// In a control sequence (after ESC [): parameters and intermediates, then
// the final byte.
void TtyDecoder::csi_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  if (seq_len_ == 0 && b == '[') {  // the Linux console's F1..F5: CSI [ A..E
    state_ = LinuxF;
    return;
  }
  if (b == 'M' && seq_len_ == 0) {  // an X10 mouse report: its three bytes follow
    state_ = X10;
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    state_ = Ground;
    csi_done(b, out);
    alt_ = false;
    return;
  }
  if (b == '$' && seq_len_ > 0 && seq_[0] >= '0' && seq_[0] <= '9') {
    // rxvt ends Shift+editing keys with '$' (CSI 3$); a mode report
    // (CSI ? ... $ y) starts with '?' and never comes here.
    bool digits = true;
    for (int i = 0; i < seq_len_; ++i) digits = digits && seq_[i] >= '0' && seq_[i] <= '9';
    if (digits) {
      state_ = Ground;
      csi_done(b, out);
      alt_ = false;
      return;
    }
  }
  if (b >= 0x20 && b <= 0x3F) {
    collect(b);
    return;
  }
  // Anything else breaks the sequence. Right after ESC [ it was Alt+[.
  if (seq_len_ == 0) key(ascii_key('[', ZEM_ALT), ZEM_ALT, out);
  state_ = Ground;
  alt_ = false;
  feed(b, now_ns, out);
}

// After ESC O: an application-mode key, digits and ';' before its letter.
void TtyDecoder::ss3_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  if (b >= 0x40 && b <= 0x7E) {
    state_ = Ground;
    ss3_done(b, out);
    alt_ = false;
    return;
  }
  if ((b >= '0' && b <= '9') || b == ';') {
    collect(b);
    return;
  }
  if (seq_len_ == 0) key(ascii_key('O', ZEM_ALT), ZEM_ALT, out);
  state_ = Ground;
  alt_ = false;
  feed(b, now_ns, out);
}

// After the Linux console's CSI [: F1..F5 as A..E.
void TtyDecoder::linux_f_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  state_ = Ground;
  if (b >= 'A' && b <= 'E') {
    static constexpr Key kF[] = {Key::F1, Key::F2, Key::F3, Key::F4, Key::F5};
    std::uint8_t mods = alt_ ? ZEM_ALT : 0;
    key(named(kF[b - 'A'], mods), mods, out);
    alt_ = false;
    return;
  }
  alt_ = false;
  feed(b, now_ns, out);
}

// In a device control string (a reply): collected until BEL or ESC.
void TtyDecoder::dcs_byte(std::uint8_t b, std::vector<TtyEvent>& out) {
  if (b == kEsc) {
    state_ = DcsEsc;
  } else if (b == 0x07) {
    state_ = Ground;
    dcs_done(out);
  } else {
    collect(b);
  }
}

// In a UTF-8 character: its continuation bytes.
void TtyDecoder::utf8_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out) {
  if ((b & 0xC0) != 0x80) {  // not a continuation: drop what came, start again
    state_ = Ground;
    alt_ = false;
    feed(b, now_ns, out);
    return;
  }
  cp_ = (cp_ << 6) | (b & 0x3F);
  if (--need_ == 0) {
    state_ = Ground;
    utf8_done(out);
    alt_ = false;
  }
}

void TtyDecoder::ground(std::uint8_t b, std::vector<TtyEvent>& out) {
  if (b < 0x20 || b == 0x7F) {
    if (b == kEsc) return;  // only reached from Esc, which handles ESC itself
    c0_key(b, alt_, out);
    return;
  }
  if (b < 0x80) {
    std::uint8_t mods = alt_ ? ZEM_ALT : 0;
    key(ascii_key(b, mods), mods, out);
    return;
  }
  if (latin1_) {  // the character itself (C1 controls are no keys)
    if (b >= 0xA0 && !alt_) key(char_key(b, 0), 0, out);
    return;
  }
  // UTF-8 lead byte.
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    cp_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    cp_ = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    cp_ = b & 0x07;
  } else {
    return;  // a stray continuation byte or an invalid lead: dropped
  }
  lead_ = b;
  state_ = Utf8;
}

void TtyDecoder::utf8_done(std::vector<TtyEvent>& out) {
  char32_t c = cp_;
  bool valid = true;
  if (lead_ >= 0xE0 && lead_ <= 0xEF && c < 0x800) valid = false;  // overlong
  if (lead_ >= 0xF0 && (c < 0x10000 || c > 0x10FFFF)) valid = false;
  if (c >= 0xD800 && c <= 0xDFFF) valid = false;  // surrogates
  if (!valid || alt_) return;                     // Alt with a non-ASCII character has no BIOS key
  key(char_key(c, 0), 0, out);
}

// A reply to DECRQSS for the cursor style: "1$r" Ps " q" (0$r: refused).
void TtyDecoder::dcs_done(std::vector<TtyEvent>& out) {
  if (seq_overflow_ || seq_len_ < 6 || seq_[0] != '1' || seq_[1] != '$' || seq_[2] != 'r') return;
  if (seq_[seq_len_ - 2] != ' ' || seq_[seq_len_ - 1] != 'q') return;
  std::uint32_t v = 0;
  for (int i = 3; i < seq_len_ - 2; ++i) {
    if (seq_[i] < '0' || seq_[i] > '9' || v > 100) return;
    v = v * 10 + (seq_[i] - '0');
  }
  TtyEvent e;
  e.kind = TtyEvent::CursorStyle;
  e.value = v;
  out.push_back(e);
}

void TtyDecoder::ss3_done(std::uint8_t f, std::vector<TtyEvent>& out) {
  if (seq_overflow_) return;
  Params p = parse(seq_, seq_len_);
  // Older terminals put modifiers here too: SS3 m X or SS3 1;m X.
  std::int64_t m = p.count >= 2 ? p.get(1, 0, 1) : p.get(0, 0, 1);
  std::uint8_t mods = mods_of(m) | (alt_ ? ZEM_ALT : 0);
  TtyKey k;
  if (letter_key(f, mods, k)) {
    key(k, mods, out);
    return;
  }
  Key arrow;
  if (rxvt_arrow(f, arrow)) {
    key(named(arrow, mods | ZEM_CTRL), mods, out);
    return;
  }
  if (f == 'M') {
    key(named(Key::Enter, mods), mods, out);
    return;
  }
  if (mods & (ZEM_ALT | ZEM_CTRL)) return;
  key(ss3_keypad(f), mods, out);
}

namespace {

// A key from a control sequence, with what its parameters say of it.
struct SeqKey {
  std::vector<TtyEvent>& out;
  std::uint8_t mods;
  std::uint8_t locks;
  std::int64_t type;    // 1 press, 2 repeat, 3 release
  std::uint32_t ident;  // which key, for its release

  // A key event (press or release) that carries a modifier field describes
  // the keyboard exactly; the caller may take the held keys from it.
  void press(const TtyKey& k) const {
    if (k.none()) return;  // no PC key types it
    TtyEvent e;
    e.code = ident;
    e.kind = type == 3 ? TtyEvent::KeyRelease : TtyEvent::KeyPress;
    e.scan = k.scan;
    e.extended = k.extended;
    e.cp437 = k.cp437;
    e.flags = k.flags;
    e.mods = mods;
    e.locks = locks;
    e.exact = true;
    e.repeat = type == 2;
    out.push_back(e);
  }
};

// CSI ? ... : the replies to the start-up queries.
void reply_seq(std::uint8_t f, const Params& p, std::vector<TtyEvent>& out) {
  TtyEvent e;
  if (f == 'u' && p.inter == 0) {
    e.kind = TtyEvent::KittyFlags;
    e.value = static_cast<std::uint32_t>(p.get(0, 0, 0));
  } else if (f == 'c' && p.inter == 0) {
    e.kind = TtyEvent::DeviceAttr;
  } else if (f == 'y' && p.inter == '$') {
    e.kind = TtyEvent::ModeReport;
    e.code = static_cast<std::uint32_t>(p.get(0, 0, 0));
    e.value = static_cast<std::uint32_t>(p.get(1, 0, 0));
  } else {
    return;
  }
  out.push_back(e);
}

// CSI n ~ and rxvt's CSI n $ ^ @: the editing and function keys; CSI 27 ; m
// ; code ~, xterm's modifyOtherKeys.
void tilde_seq(std::uint8_t f, const Params& p, SeqKey& k) {
  std::int64_t n = p.get(0, 0, -1);
  k.ident = 0x10000u + static_cast<std::uint32_t>(n < 0 ? 0 : n < 0xFFFF ? n : 0xFFFF);
  if (f == '$') k.mods |= ZEM_LEFT_SHIFT;  // rxvt's modified editing keys
  if (f == '^') k.mods |= ZEM_CTRL;
  if (f == '@') k.mods |= ZEM_CTRL | ZEM_LEFT_SHIFT;
  if (n == 27 && f == '~') {
    std::int64_t code = p.get(2, 0, -1);
    if (code < 0) return;
    TtyKey w;
    if (code == 13)
      w = named(Key::Enter, k.mods);
    else if (code == 9)
      w = named(Key::Tab, k.mods);
    else if (code == 27)
      w = named(Key::Esc, k.mods);
    else if (code == 127 || code == 8)
      w = named(Key::Backspace, k.mods);
    else
      w = char_key(static_cast<char32_t>(code), k.mods);
    k.press(w);
    return;
  }
  TtyKey key;
  if (tilde_key(n, k.mods, key)) k.press(key);
}

// CSI code ; m : type ; text u: the kitty keyboard protocol's keys.
void kitty_seq(const Params& p, SeqKey& k) {
  std::int64_t code = p.get(0, 0, -1);
  if (code < 0) return;
  std::uint32_t c = static_cast<std::uint32_t>(code);
  k.ident = c;
  if ((c >= kKittyLeftShift && c <= 57454) || (c >= kKittyCapsLock && c <= kKittyNumLock)) {
    TtyEvent e;
    e.kind = TtyEvent::ModKey;
    e.code = c;
    e.release = k.type == 3;
    e.repeat = k.type == 2;
    e.mods = k.mods;
    e.locks = k.locks;
    k.out.push_back(e);
    return;
  }
  if (c == 27 || c == 13 || c == 9 || c == 127 || c == 8) {
    Key special = c == 27 ? Key::Esc : c == 13 ? Key::Enter : c == 9 ? Key::Tab : Key::Backspace;
    k.press(named(special, k.mods));
    return;
  }
  if (c >= 57399 && c <= 57427) {
    k.press(kitty_keypad(c, k.mods));
    return;
  }
  if (c >= 0xE000 && c <= 0xF8FF) return;  // other functional keys (F13.., media): none
  if (k.mods & (ZEM_CTRL | ZEM_ALT)) {
    k.press(char_key(c, k.mods));
    return;
  }
  // A text key: the text field when the terminal gives it, else the key
  // code, upper-cased for Shift (or Caps Lock) on letters.
  std::int64_t text = p.get(2, 0, -1);
  char32_t ch;
  if (text > 0) {
    ch = static_cast<char32_t>(text);
  } else {
    std::int64_t shifted = p.get(0, 1, -1);
    ch = static_cast<char32_t>(c);
    bool shift = k.mods & ZEM_LEFT_SHIFT;
    if (shift && shifted > 0) {
      ch = static_cast<char32_t>(shifted);
    } else if (is_letter(ch) && (shift != ((k.locks & ZEM_CAPS_LOCK) != 0))) {
      ch = upper_of(ch);
    } else if (shift && ch < 128) {
      // No shifted form given: the US layout's (kitty sends the base key).
      static constexpr char kFrom[] = "`1234567890-=[]\\;',./";
      static constexpr char kTo[] = "~!@#$%^&*()_+{}|:\"<>?";
      for (int i = 0; kFrom[i] != 0; ++i) {
        if (ch == static_cast<char32_t>(kFrom[i])) ch = static_cast<char32_t>(kTo[i]);
      }
    }
  }
  k.press(char_key(ch, 0));
}

// CSI X and CSI 1 ; m X: the cursor keys, F1..F4, back-tab, the keypad 5.
void letter_seq(std::uint8_t f, const Params& p, SeqKey& k) {
  if (f == 'Z') {
    k.press(named(Key::Tab, k.mods | ZEM_LEFT_SHIFT));
    return;
  }
  if (f == 'G' && p.count == 0) {  // the Linux console's keypad 5
    k.press(keypad5(k.mods));
    return;
  }
  Key arrow;
  if (rxvt_arrow(f, arrow)) {
    k.press(named(arrow, k.mods | ZEM_LEFT_SHIFT));
    return;
  }
  // A first number other than 1 is no key (for R it is a cursor position
  // report).
  std::int64_t first = p.get(0, 0, 1);
  if (first != 1) return;
  TtyKey key;
  if (letter_key(f, k.mods, key)) k.press(key);
}

}  // namespace

namespace {

// An SGR mouse report, CSI < button ; column ; row M (m: a button let go).
// A report without its three numbers says nothing; a position the screen
// cannot have (0, or past any terminal's size) is no cell.
void sgr_mouse(std::uint8_t f, const Params& p, std::vector<TtyEvent>& out) {
  if (p.count != 3) return;
  std::int64_t b = p.get(0, 0, -1), x = p.get(1, 0, -1), y = p.get(2, 0, -1);
  if (b < 0 || b > 255 || x < 0 || y < 0) return;
  constexpr std::int64_t kFar = 10000;
  TtyEvent e;
  e.kind = TtyEvent::Pointer;
  e.code = static_cast<std::uint32_t>(b);
  e.release = f == 'm';
  const bool on = x >= 1 && y >= 1 && x <= kFar && y <= kFar;
  e.col = on ? static_cast<int>(x) : 0;
  e.row = on ? static_cast<int>(y) : 0;
  out.push_back(e);
}

}  // namespace

// A control sequence ended by the final byte `f`: by its final byte, a key,
// a focus change or a reply.
void TtyDecoder::csi_done(std::uint8_t f, std::vector<TtyEvent>& out) {
  if (seq_overflow_) return;
  Params p = parse(seq_, seq_len_);
  if (p.bad) return;
  if (p.priv == '?') return reply_seq(f, p, out);
  if (p.priv == '<' && (f == 'M' || f == 'm') && p.inter == 0) return sgr_mouse(f, p, out);
  if (p.priv != 0) return;  // secondary attributes and the like: not keys
  if (p.inter != 0) return;

  std::int64_t m = p.get(1, 0, 1);
  SeqKey k{out, static_cast<std::uint8_t>(mods_of(m) | (alt_ ? ZEM_ALT : 0)), locks_of(m),
           p.get(1, 1, 1), 0x20000u + f};
  if (f == '~' || f == '$' || f == '^' || f == '@') return tilde_seq(f, p, k);
  if (f == 'u') return kitty_seq(p, k);
  if (f == 'I' || f == 'O') {
    if (p.count != 0) return;
    TtyEvent e;
    e.kind = f == 'I' ? TtyEvent::FocusIn : TtyEvent::FocusOut;
    out.push_back(e);
    return;
  }
  letter_seq(f, p, k);
}

}  // namespace zem
