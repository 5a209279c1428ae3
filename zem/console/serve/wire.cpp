// The served console's messages: encoding and checked decoding.
#include "zem/console/serve/wire.h"

#include <algorithm>
#include <cstring>

namespace zem::wire {
namespace {

constexpr std::uint16_t kUniform = 0x8000;  // run head: one attribute for the run
constexpr std::uint16_t kRepeat = 0x4000;   // run head: one cell for the run
constexpr std::uint16_t kIndexMask = 0x07FF;
// Equal cells from which on a repeat run is shorter than sending them.
constexpr int kMinRepeat = 8;
constexpr int kMaxRun = 256;
// Unchanged cells between two changes that are sent again rather than
// starting a new run (a run head costs 3 bytes, a cell 1 or 2).
constexpr int kMergeGap = 2;

std::uint8_t ch(std::uint16_t c) { return static_cast<std::uint8_t>(c & 0xFF); }
std::uint8_t at(std::uint16_t c) { return static_cast<std::uint8_t>(c >> 8); }

void put(std::string& out, std::uint8_t b) { out.push_back(static_cast<char>(b)); }

void put_header(std::string& out, std::uint8_t type, const Screen& s) {
  put(out, type);
  put(out, s.mode);
  put(out, s.cursor_row);
  put(out, s.cursor_col);
}

// One run of cells [a, a + n), n <= kMaxRun, as one run of pairs or as
// runs of one attribute each, whichever is shorter.
void put_run(std::string& out, const std::uint16_t* cells, int a, int n) {
  int segments = 1;
  for (int i = a + 1; i < a + n; ++i)
    if (at(cells[i]) != at(cells[i - 1])) ++segments;
  if (4 * segments + n < 3 + 2 * n) {
    int i = a;
    while (i < a + n) {
      int j = i + 1;
      while (j < a + n && at(cells[j]) == at(cells[i])) ++j;
      std::uint16_t head = static_cast<std::uint16_t>(i | kUniform);
      put(out, static_cast<std::uint8_t>(head & 0xFF));
      put(out, static_cast<std::uint8_t>(head >> 8));
      put(out, static_cast<std::uint8_t>(j - i - 1));
      put(out, at(cells[i]));
      for (int k = i; k < j; ++k) put(out, ch(cells[k]));
      i = j;
    }
    return;
  }
  put(out, static_cast<std::uint8_t>(a & 0xFF));
  put(out, static_cast<std::uint8_t>(a >> 8));
  put(out, static_cast<std::uint8_t>(n - 1));
  for (int k = a; k < a + n; ++k) {
    put(out, ch(cells[k]));
    put(out, at(cells[k]));
  }
}

void put_head(std::string& out, int index, std::uint16_t flags, int count) {
  std::uint16_t head = static_cast<std::uint16_t>(index | flags);
  put(out, static_cast<std::uint8_t>(head & 0xFF));
  put(out, static_cast<std::uint8_t>(head >> 8));
  put(out, static_cast<std::uint8_t>(count - 1));
}

// The cells [a, a + n), any n: stretches of one cell as repeat runs, the
// rest as runs of at most kMaxRun cells.
void put_span(std::string& out, const std::uint16_t* cells, int a, int n) {
  int end = a + n, rest = a, i = a;
  auto flush = [&](int to) {
    for (int k = rest; k < to; k += kMaxRun) put_run(out, cells, k, std::min(kMaxRun, to - k));
  };
  while (i < end) {
    int j = i + 1;
    while (j < end && cells[j] == cells[i]) ++j;
    if (j - i >= kMinRepeat) {
      flush(i);
      for (int k = i; k < j; k += kMaxRun) {
        put_head(out, k, kRepeat, std::min(kMaxRun, j - k));
        put(out, ch(cells[k]));
        put(out, at(cells[k]));
      }
      rest = j;
    }
    i = j;
  }
  flush(end);
}

bool valid_mode(std::uint8_t m) { return m == 3 || m == 7; }

}  // namespace

bool alike(std::uint16_t a, std::uint16_t b, std::uint8_t mode) {
  if (a == b) return true;
  auto blank = [](std::uint16_t c) {
    std::uint8_t x = ch(c);
    return x == 0 || x == 0x20 || x == 0xFF;
  };
  return mode == 3 && blank(a) && blank(b) && (at(a) & 0x70) == (at(b) & 0x70);
}

namespace {}  // namespace

Screen::Screen() {
  for (std::uint16_t& c : cells) c = 0x0720;
}

void encode_full(const Screen& s, std::string& out) {
  put_header(out, kFull, s);
  for (std::uint16_t c : s.cells) {
    put(out, ch(c));
    put(out, at(c));
  }
}

std::size_t encode_frame(const Screen& before, const Screen& after, std::string& out) {
  std::size_t start = out.size();
  if (before.mode != after.mode) {
    encode_full(after, out);
    return out.size() - start;
  }
  put_header(out, kDelta, after);
  const std::uint16_t* b = before.cells;
  const std::uint16_t* c = after.cells;
  const std::uint8_t mode = after.mode;
  int i = 0;
  while (i < kCells) {
    if (alike(b[i], c[i], mode)) {
      ++i;
      continue;
    }
    // A span of changes, taking in short gaps of unchanged cells.
    int end = i + 1;
    for (int j = end; j < kCells && j - end <= kMergeGap; ++j)
      if (!alike(b[j], c[j], mode)) end = j + 1;
    put_span(out, c, i, end - i);
    i = end;
  }
  if (out.size() - start > kMaxScreenMessage) {
    out.resize(start);
    encode_full(after, out);
  }
  return out.size() - start;
}

bool apply_frame(const std::uint8_t* data, std::size_t n, Screen& s) {
  if (n < 4 || !valid_mode(data[1])) return false;
  if (data[0] == kFull) {
    if (n != kMaxScreenMessage) return false;
    s.mode = data[1];
    s.cursor_row = data[2];
    s.cursor_col = data[3];
    for (int i = 0; i < kCells; ++i)
      s.cells[i] = static_cast<std::uint16_t>(data[4 + 2 * i] | data[5 + 2 * i] << 8);
    return true;
  }
  if (data[0] != kDelta || n > kMaxScreenMessage) return false;
  // Check every run first, then apply: a bad message changes nothing.
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t p = 4;
    while (p < n) {
      if (n - p < 3) return false;
      std::uint16_t head = static_cast<std::uint16_t>(data[p] | data[p + 1] << 8);
      if ((head & ~(kIndexMask | kUniform | kRepeat)) != 0 ||
          (head & (kUniform | kRepeat)) == (kUniform | kRepeat))
        return false;
      int index = head & kIndexMask;
      int count = data[p + 2] + 1;
      bool uniform = head & kUniform, repeat = head & kRepeat;
      std::size_t bytes = repeat    ? 2
                          : uniform ? 1 + static_cast<std::size_t>(count)
                                    : 2 * static_cast<std::size_t>(count);
      p += 3;
      if (index + count > kCells || n - p < bytes) return false;
      if (pass == 1) {
        if (repeat) {
          std::uint16_t cell = static_cast<std::uint16_t>(data[p] | data[p + 1] << 8);
          for (int k = 0; k < count; ++k) s.cells[index + k] = cell;
        } else if (uniform) {
          std::uint16_t attr = static_cast<std::uint16_t>(data[p] << 8);
          for (int k = 0; k < count; ++k)
            s.cells[index + k] = static_cast<std::uint16_t>(attr | data[p + 1 + k]);
        } else {
          for (int k = 0; k < count; ++k)
            s.cells[index + k] =
                static_cast<std::uint16_t>(data[p + 2 * k] | data[p + 2 * k + 1] << 8);
        }
      }
      p += bytes;
    }
  }
  s.mode = data[1];
  s.cursor_row = data[2];
  s.cursor_col = data[3];
  return true;
}

void encode_end(EndReason why, std::uint8_t code, std::string& out) {
  put(out, kEnd);
  put(out, static_cast<std::uint8_t>(why));
  put(out, code);
}

bool decode_end(const std::uint8_t* data, std::size_t n, EndReason& why, std::uint8_t& code) {
  if (n != 3 || data[0] != kEnd || data[1] > static_cast<std::uint8_t>(EndReason::TakenOver))
    return false;
  why = static_cast<EndReason>(data[1]);
  code = data[2];
  return true;
}

// ==== Input ====================================================================
// P scan flags char | R scan flags | L bits | A | M row col buttons wheel.
// Flags: bit 0 the E0 prefix, bit 1 (press only) a character follows in
// the char byte.

namespace {
constexpr std::uint8_t kExtended = 1;
constexpr std::uint8_t kHasChar = 2;
constexpr std::uint8_t kLockBits = 0x70;
constexpr std::uint8_t kButtonBits = 0x07;  // left, right, middle
constexpr std::uint8_t kOffScreen = 0xFF;   // row and column of a pointer off the screen
bool valid_scan(std::uint8_t s) { return s >= 1 && s <= 0x7F; }
}  // namespace

bool decode_input(const std::uint8_t* data, std::size_t n, InputBatch& out) {
  out.count = 0;
  if (n == 0 || n > kMaxInputMessage) return false;
  std::size_t p = 0;
  while (p < n) {
    InputEvent e{};
    std::size_t left = n - p;
    switch (data[p]) {
      case kPress:
        // Scan code 0 only with a character that came with no key of its
        // own (pasted text), which the PC types as AH 00h.
        if (left < 4 || (data[p + 2] & ~(kExtended | kHasChar)) != 0 ||
            (!(data[p + 2] & kHasChar) && data[p + 3] != 0) ||
            !(valid_scan(data[p + 1]) || (data[p + 1] == 0 && data[p + 2] == kHasChar)))
          goto bad;
        e.kind = InputEvent::Press;
        e.scan = data[p + 1];
        e.extended = data[p + 2] & kExtended;
        e.cp437 = (data[p + 2] & kHasChar) ? data[p + 3] : -1;
        p += 4;
        break;
      case kRelease:
        if (left < 3 || !valid_scan(data[p + 1]) || (data[p + 2] & ~kExtended) != 0) goto bad;
        e.kind = InputEvent::Release;
        e.scan = data[p + 1];
        e.extended = data[p + 2] & kExtended;
        p += 3;
        break;
      case kLocks:
        if (left < 2 || (data[p + 1] & ~kLockBits) != 0) goto bad;
        e.kind = InputEvent::Locks;
        e.locks = data[p + 1];
        p += 2;
        break;
      case kReleaseAll:
        e.kind = InputEvent::ReleaseAll;
        p += 1;
        break;
      case kPointer: {
        // Row and column both 255 off the screen; the wheel a signed byte.
        if (left < 5) goto bad;
        const std::uint8_t row = data[p + 1], col = data[p + 2];
        const bool off = row == kOffScreen && col == kOffScreen;
        if (!off && (row >= 25 || col >= 80)) goto bad;
        if ((data[p + 3] & ~kButtonBits) != 0) goto bad;
        e.kind = InputEvent::Pointer;
        e.row = off ? -1 : row;
        e.col = off ? -1 : col;
        e.buttons = data[p + 3];
        e.wheel = static_cast<std::int8_t>(data[p + 4]);
        p += 5;
        break;
      }
      default:
        goto bad;
    }
    out.events[out.count++] = e;
  }
  return true;
bad:
  out.count = 0;
  return false;
}

void encode_press(std::uint8_t scan, bool extended, int cp437, std::string& out) {
  put(out, kPress);
  put(out, scan);
  put(out, static_cast<std::uint8_t>((extended ? kExtended : 0) | (cp437 >= 0 ? kHasChar : 0)));
  put(out, static_cast<std::uint8_t>(cp437 >= 0 ? cp437 : 0));
}

void encode_release(std::uint8_t scan, bool extended, std::string& out) {
  put(out, kRelease);
  put(out, scan);
  put(out, extended ? kExtended : 0);
}

void encode_locks(std::uint8_t bits, std::string& out) {
  put(out, kLocks);
  put(out, static_cast<std::uint8_t>(bits & kLockBits));
}

void encode_release_all(std::string& out) { put(out, kReleaseAll); }

void encode_pointer(int row, int col, std::uint8_t buttons, int wheel, std::string& out) {
  const bool off = row < 0 || row >= 25 || col < 0 || col >= 80;
  put(out, kPointer);
  put(out, off ? kOffScreen : static_cast<std::uint8_t>(row));
  put(out, off ? kOffScreen : static_cast<std::uint8_t>(col));
  put(out, static_cast<std::uint8_t>(buttons & kButtonBits));
  put(out, static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(wheel, -128, 127))));
}

}  // namespace zem::wire
