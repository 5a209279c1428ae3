// The served console's messages: encoding and checked decoding.
#include "zem/console/serve/wire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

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

void put_header(std::string& out, std::uint8_t type, const ScreenView& s) {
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

bool looks_alike(const Screen& a, const Screen& b) {
  if (a.mode != b.mode || a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col)
    return false;
  for (int i = 0; i < kCells; ++i)
    if (!alike(a.cells[i], b.cells[i], b.mode)) return false;
  return true;
}

Screen::Screen() {
  for (std::uint16_t& c : cells) c = 0x0720;
}

PageView::PageView() { std::memcpy(saved, screen.cells, sizeof saved); }

namespace {
ScreenView view(const Screen& s) { return {s.cells, s.mode, s.cursor_row, s.cursor_col}; }
}  // namespace

void encode_full(const ScreenView& s, std::string& out) {
  put_header(out, kFull, s);
  for (int i = 0; i < kCells; ++i) {
    put(out, ch(s.cells[i]));
    put(out, at(s.cells[i]));
  }
}

void encode_full(const Screen& s, std::string& out) { encode_full(view(s), out); }

std::size_t encode_frame(const Screen& before, const Screen& after, std::string& out) {
  return encode_frame(before, view(after), out);
}

std::size_t encode_frame(const Screen& before, const ScreenView& after, std::string& out) {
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

// ==== The page's frames ==========================================================
// E row col, then edits until the message ends: a kind byte, the edit's
// first cell as a distance from where the one before ends on its first row
// (a varint: 7 bits, then 7 more when bit 7 is set; edits never overlap on
// their first rows, and a run of edits side by side gives distances of 0),
// then by kind (n is the count byte + 1):
//   pairs          n, then n times character, attribute
//   one attribute  n, the attribute, n characters
//   repeat         n, one character and attribute for n cells
//   characters     n, n characters (the cells keep their attributes)
//   attribute      n, one attribute (the cells keep their characters)
//   column         n, the attribute, n characters down a column (stride 80)
//   column pairs   n, n pairs down a column
//   copy + k       w, h: the w x h cells from there (on one row each) take
//                  the cells that were kShifts[k] before them; or, for
//                  k = kShiftCount, the saved screen's cells there
// Copies read the screen as it was before the message.
// C chars: typed at the cursor, whose cells keep their attributes; the
// cursor moves past them. c chars: the cursor moves back over as many
// cells, which then show them (attributes kept).

namespace {

enum EditKind : std::uint8_t {
  kEditPairs = 1,
  kEditOneAttr = 2,
  kEditRepeat = 3,
  kEditChars = 4,
  kEditAttr = 5,
  kEditColumn = 6,
  kEditColumnPairs = 7,
  kEditCopy = 0x10,  // + the index in kShifts
};
// Where a copy's cells come from: this many cells before them.
constexpr int kShifts[] = {1, -1, 80, -80, 2, -2, 160, -160, 81, 79, -81, -79};
constexpr int kShiftCount = sizeof kShifts / sizeof kShifts[0];
constexpr int kFromSaved = kShiftCount;  // a copy from the saved screen
// An edits message that changes more cells than this saves the screen it
// found (what a window opened over it covers, for when it closes).
constexpr int kSaveCells = 160;
// The changed cells a copy must bring at the least, and above how many
// changed cells in a frame none is looked for (the search is quadratic in
// a row).
constexpr int kMinCopy = 3;
constexpr int kMaxCopySearch = 1000;
// Cells down a column from which a column edit is made.
constexpr int kMinColumn = 3;

// Where an edit ends on its first row, from its first cell.
int reach(std::uint8_t kind, int count) {
  return kind == kEditColumn || kind == kEditColumnPairs ? 1 : count;
}

struct Edit {
  int at;
  std::uint8_t kind;
  std::string rest;
};

std::uint16_t with_attr_of(std::uint16_t keep, std::uint16_t cell) {
  return static_cast<std::uint16_t>((keep & 0xFF00) | (cell & 0xFF));
}
std::uint16_t with_char_of(std::uint16_t keep, std::uint16_t cell) {
  return static_cast<std::uint16_t>((keep & 0x00FF) | (cell & 0xFF00));
}

// The literal cells [a, a + n), n <= kMaxRun, as the fewest bytes of edits.
void literal_edits(const std::uint16_t* before, const std::uint16_t* after, std::uint8_t mode,
                   int a, int n, std::vector<Edit>& edits) {
  bool chars_kept = true, attrs_kept = true, one = true;
  int segments = 1;
  for (int i = a; i < a + n; ++i) {
    chars_kept = chars_kept && alike(with_char_of(before[i], after[i]), after[i], mode);
    attrs_kept = attrs_kept && alike(with_attr_of(before[i], after[i]), after[i], mode);
    one = one && after[i] == after[a];
    if (i > a && at(after[i]) != at(after[i - 1])) ++segments;
  }
  auto count = [](int k) { return std::string(1, static_cast<char>(k - 1)); };
  auto by_attribute = [&](std::uint8_t kind) {
    for (int i = a; i < a + n;) {
      int j = i + 1;
      while (j < a + n && at(after[j]) == at(after[i])) ++j;
      std::string rest = count(j - i);
      rest.push_back(static_cast<char>(at(after[i])));
      if (kind == kEditOneAttr)
        for (int k = i; k < j; ++k) rest.push_back(static_cast<char>(ch(after[k])));
      edits.push_back({i, kind, std::move(rest)});
      i = j;
    }
  };
  if (chars_kept) return by_attribute(kEditAttr);
  if (attrs_kept) {
    std::string rest = count(n);
    for (int k = a; k < a + n; ++k) rest.push_back(static_cast<char>(ch(after[k])));
    edits.push_back({a, kEditChars, std::move(rest)});
    return;
  }
  if (one && n >= kMinRepeat) {
    std::string rest = count(n);
    rest.push_back(static_cast<char>(ch(after[a])));
    rest.push_back(static_cast<char>(at(after[a])));
    edits.push_back({a, kEditRepeat, std::move(rest)});
    return;
  }
  // A run per attribute (a head of 4 bytes each, a byte a cell) or pairs.
  if (segments == 1 || 5 * segments + n < 3 + 2 * n) return by_attribute(kEditOneAttr);
  std::string rest = count(n);
  for (int k = a; k < a + n; ++k) {
    rest.push_back(static_cast<char>(ch(after[k])));
    rest.push_back(static_cast<char>(at(after[k])));
  }
  edits.push_back({a, kEditPairs, std::move(rest)});
}

void put_varint(std::string& out, int v) {
  if (v < 0x80) {
    put(out, static_cast<std::uint8_t>(v));
  } else {
    put(out, static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    put(out, static_cast<std::uint8_t>(v >> 7));
  }
}

// The edits that take `before` to `after`.
void edits_of(const std::uint16_t* before, const std::uint16_t* after, const std::uint16_t* saved,
              std::uint8_t mode, std::vector<Edit>& edits) {
  bool changed[kCells], literal[kCells] = {};
  int changes = 0;
  for (int i = 0; i < kCells; ++i) {
    changed[i] = !alike(before[i], after[i], mode);
    changes += changed[i];
  }
  // Row by row, copies from where the cells were, else literal cells.
  struct Copy {
    int at, w, shift;
    bool used;
  };
  std::vector<Copy> copies;
  for (int r = 0; r < 25; ++r) {
    int first = -1, last = -1;
    for (int i = r * 80; i < r * 80 + 80; ++i) {
      if (changed[i]) {
        if (first < 0) first = i;
        last = i;
      }
    }
    for (int i = first; first >= 0 && i <= last;) {
      if (!changed[i]) {
        ++i;
        continue;
      }
      int best = 0, best_len = 0, best_k = -1;
      for (int k = 0; k <= kFromSaved && changes <= kMaxCopySearch; ++k) {
        int d = k == kFromSaved ? 0 : kShifts[k], len = 0, brought = 0, end = 0;
        const std::uint16_t* from = k == kFromSaved ? saved : before;
        while (i + len <= last && i + len - d >= 0 && i + len - d < kCells &&
               alike(from[i + len - d], after[i + len], mode)) {
          if (changed[i + len]) ++brought, end = len + 1;
          ++len;
        }
        if (brought > best) best = brought, best_len = end, best_k = k;
      }
      bool varied = false;
      for (int k = i + 1; k < i + best_len && !varied; ++k) varied = after[k] != after[i];
      if (best >= kMinCopy && varied) {
        copies.push_back({i, best_len, best_k, false});
        i += best_len;
      } else {
        literal[i++] = true;
      }
    }
  }
  // Copies alike on the rows below each other: one rectangle.
  for (std::size_t c = 0; c < copies.size(); ++c) {
    if (copies[c].used) continue;
    int h = 1;
    for (std::size_t e = c + 1; e < copies.size(); ++e) {
      if (copies[e].at > copies[c].at + 80 * h) break;
      if (!copies[e].used && copies[e].at == copies[c].at + 80 * h && copies[e].w == copies[c].w &&
          copies[e].shift == copies[c].shift && h < 25) {
        copies[e].used = true;
        ++h;
      }
    }
    std::string rest;
    rest.push_back(static_cast<char>(copies[c].w - 1));
    rest.push_back(static_cast<char>(h - 1));
    edits.push_back(
        {copies[c].at, static_cast<std::uint8_t>(kEditCopy + copies[c].shift), std::move(rest)});
  }
  // Literal cells alone on their rows, one under another: a column.
  auto alone = [&](int i) {
    return literal[i] && (i % 80 == 0 || !literal[i - 1]) && (i % 80 == 79 || !literal[i + 1]);
  };
  bool done[kCells] = {};
  for (int i = 0; i < kCells; ++i) {
    if (!alone(i) || done[i]) continue;
    int n = 1;
    while (i + 80 * n < kCells && alone(i + 80 * n) && n < kMaxRun) ++n;
    if (n < kMinColumn) continue;
    bool one_attr = true;
    for (int k = 0; k < n; ++k) {
      done[i + 80 * k] = true;
      one_attr = one_attr && at(after[i + 80 * k]) == at(after[i]);
    }
    std::string rest(1, static_cast<char>(n - 1));
    if (one_attr) rest.push_back(static_cast<char>(at(after[i])));
    for (int k = 0; k < n; ++k) {
      rest.push_back(static_cast<char>(ch(after[i + 80 * k])));
      if (!one_attr) rest.push_back(static_cast<char>(at(after[i + 80 * k])));
    }
    edits.push_back({i, one_attr ? kEditColumn : kEditColumnPairs, std::move(rest)});
  }
  // The other literal cells as runs on their rows, taking in short gaps.
  for (int i = 0; i < kCells;) {
    if (!literal[i] || done[i]) {
      ++i;
      continue;
    }
    int end = i + 1;
    for (int j = end; j < kCells && j / 80 == i / 80 && j - end <= kMergeGap; ++j)
      if (literal[j] && !done[j]) end = j + 1;
    for (int k = i; k < end; k += kMaxRun)
      literal_edits(before, after, mode, k, std::min(kMaxRun, end - k), edits);
    i = end;
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& x, const Edit& y) { return x.at < y.at; });
}

// The characters of cells [a, a + n) as typed or rubbed out: true when
// every changed cell is among them and each shows its character with the
// attribute it has.
bool at_cursor(const Screen& before, const Screen& after, int a, int n) {
  for (int i = 0; i < kCells; ++i) {
    bool inside = i >= a && i < a + n;
    if (inside ? !alike(with_attr_of(before.cells[i], after.cells[i]), after.cells[i], after.mode)
               : !alike(before.cells[i], after.cells[i], after.mode))
      return false;
  }
  return true;
}

}  // namespace

bool is_frame(std::uint8_t type) {
  return type == kFull || type == kDelta || type == kEdits || type == kTyped || type == kRubbed;
}

namespace {

bool apply_edits(const std::uint8_t* data, std::size_t n, Screen& s, const std::uint16_t* saved);

// A page's frame message, S, E, C or c, applied to `view` (its saved
// screen taken for copies from it and kept up).
bool apply_page(const std::uint8_t* data, std::size_t n, PageView& view) {
  if (n < 1 || data[0] != kEdits) return data[0] != kDelta && apply_frame(data, n, view.screen);
  Screen before = view.screen;
  if (!apply_edits(data, n, view.screen, view.saved)) return false;
  int changed = 0;
  for (int i = 0; i < kCells; ++i) changed += before.cells[i] != view.screen.cells[i];
  if (changed > kSaveCells) std::memcpy(view.saved, before.cells, sizeof view.saved);
  return true;
}

// A whole edits message into the kept ones, at the front.
void keep(PageView& view, std::string_view msg) {
  if (msg.size() > kMaxKeptFrame) return;
  view.kept_count = std::min(view.kept_count + 1, kKeptFrames);
  for (int k = view.kept_count - 1; k > 0; --k) view.kept[k].swap(view.kept[k - 1]);
  view.kept[0].assign(msg);
}

// The kept message k to the front: it was sent again.
void to_front(PageView& view, int k) {
  for (; k > 0; --k) view.kept[k].swap(view.kept[k - 1]);
}

// A typed character that goes in one byte: not the place of a kept
// message, nor the bell.
bool one_byte_typed(std::uint8_t c) { return c >= kKeptFrames && c != kBell; }

// The message that takes the page of `view` to `after`, shortest of the
// edits, a full screen, and typing at the cursor; `view` then holds what
// the page does.
void encode_page_screen(PageView& view, const Screen& after, std::string& out) {
  std::size_t start = out.size();
  const Screen& page = view.screen;
  if (page.mode != after.mode) {
    encode_full(after, out);
  } else {
    std::vector<Edit> edits;
    edits_of(page.cells, after.cells, view.saved, after.mode, edits);
    put(out, kEdits);
    put(out, after.cursor_row);
    put(out, after.cursor_col);
    int last = 0;
    bool overlap = false;
    for (const Edit& e : edits) {
      overlap = overlap || e.at < last;
      put(out, e.kind);
      put_varint(out, e.at - last);
      out += e.rest;
      last = e.at + reach(e.kind, static_cast<std::uint8_t>(e.rest[0]) + 1);
    }
    if (overlap || out.size() - start > kMaxScreenMessage) {
      out.resize(start);
      encode_full(after, out);
    }
    // Typing, or rubbing out, on the cursor's row: the characters alone,
    // when that is no longer.
    int row = page.cursor_row, from = page.cursor_col, to = after.cursor_col;
    if (row < 25 && from < 80 && after.cursor_row == row && to < 80 && to != from &&
        1 + static_cast<std::size_t>(std::abs(to - from)) <= out.size() - start) {
      int a = row * 80 + std::min(from, to), n = std::abs(to - from);
      if (at_cursor(page, after, a, n)) {
        out.resize(start);
        put(out, to > from ? kTyped : kRubbed);
        for (int i = a; i < a + n; ++i) put(out, ch(after.cells[i]));
      }
    }
  }
  std::uint16_t saved_was[kCells];
  std::memcpy(saved_was, view.saved, sizeof saved_was);
  if (!apply_page(reinterpret_cast<const std::uint8_t*>(out.data()) + start, out.size() - start,
                  view) ||
      !looks_alike(view.screen, after)) {
    // Never so; but a page is never left showing something else.
    out.resize(start);
    encode_full(after, out);
    view.screen = after;
    std::memcpy(view.saved, saved_was, sizeof view.saved);
  }
}

}  // namespace

std::size_t encode_page_frame(PageView& view, const Screen& after, std::string& out) {
  std::size_t start = out.size();
  encode_page_screen(view, after, out);
  std::string_view msg(out.data() + start, out.size() - start);
  if (msg.size() == 2 && msg[0] == static_cast<char>(kTyped) &&
      one_byte_typed(static_cast<std::uint8_t>(msg[1]))) {
    out.erase(start, 1);
  } else if (msg[0] == static_cast<char>(kEdits)) {
    int k = 0;
    while (k < view.kept_count && view.kept[k] != msg) ++k;
    if (k < view.kept_count) {
      to_front(view, k);
      out.resize(start);
      put(out, static_cast<std::uint8_t>(k));
    } else {
      keep(view, msg);
    }
  }
  return out.size() - start;
}

std::string_view typed_characters(std::string_view msg) {
  if (msg.size() == 1 && one_byte_typed(static_cast<std::uint8_t>(msg[0]))) return msg;
  if (msg.size() > 1 && msg[0] == static_cast<char>(kTyped)) return msg.substr(1);
  return {};
}

bool is_page_frame(const std::uint8_t* data, std::size_t n) {
  return n == 1 ? data[0] != kBell : n > 1 && is_frame(data[0]);
}

bool take_page_frame(const std::uint8_t* data, std::size_t n, PageView& view) {
  if (n == 1 && data[0] < kKeptFrames) {
    int k = data[0];
    if (k >= view.kept_count) return false;
    const std::string& m = view.kept[k];
    if (!apply_page(reinterpret_cast<const std::uint8_t*>(m.data()), m.size(), view)) return false;
    to_front(view, k);
    return true;
  }
  if (n == 1) {
    if (!one_byte_typed(data[0])) return false;
    const std::uint8_t typed[] = {kTyped, data[0]};
    return apply_frame(typed, 2, view.screen);
  }
  if (n < 2 || !apply_page(data, n, view)) return false;
  if (data[0] == kEdits) keep(view, std::string_view(reinterpret_cast<const char*>(data), n));
  return true;
}

namespace {

bool get_varint(const std::uint8_t* data, std::size_t n, std::size_t& p, int& v) {
  if (p >= n) return false;
  v = data[p++];
  if (v < 0x80) return true;
  if (p >= n) return false;
  v = (v & 0x7F) | data[p++] << 7;
  return true;
}

// An E message: every edit checked first, then applied.
bool apply_edits(const std::uint8_t* data, std::size_t n, Screen& s, const std::uint16_t* saved) {
  if (n < 3) return false;
  std::uint16_t was[kCells];
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::memcpy(was, s.cells, sizeof was);
    std::size_t p = 3;
    int at_cell = 0;
    while (p < n) {
      std::uint8_t kind = data[p++];
      int d;
      if (!get_varint(data, n, p, d) || n - p < 1) return false;
      at_cell += d;
      int i = at_cell, count = data[p] + 1;
      std::size_t left = n - p - 1;
      const std::uint8_t* q = data + p + 1;
      std::size_t bytes;
      int stride = 1;
      switch (kind) {
        case kEditPairs:
          bytes = 2 * static_cast<std::size_t>(count);
          break;
        case kEditOneAttr:
          bytes = 1 + static_cast<std::size_t>(count);
          break;
        case kEditRepeat:
          bytes = 2;
          break;
        case kEditChars:
          bytes = static_cast<std::size_t>(count);
          break;
        case kEditAttr:
          bytes = 1;
          break;
        case kEditColumn:
          bytes = 1 + static_cast<std::size_t>(count), stride = 80;
          break;
        case kEditColumnPairs:
          bytes = 2 * static_cast<std::size_t>(count), stride = 80;
          break;
        default:
          if (kind < kEditCopy || kind > kEditCopy + kFromSaved ||
              (kind == kEditCopy + kFromSaved && saved == nullptr))
            return false;
          bytes = 1;
      }
      if (left < bytes) return false;
      if (kind >= kEditCopy) {
        bool from_saved = kind == kEditCopy + kFromSaved;
        int w = count, h = q[0] + 1, shift = from_saved ? 0 : kShifts[kind - kEditCopy];
        int end = i + 80 * (h - 1) + w - 1;  // the last cell
        if (i % 80 + w > 80 || end >= kCells || i - shift < 0 || end - shift >= kCells)
          return false;
        const std::uint16_t* from = from_saved ? saved : was;
        if (pass == 1)
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s.cells[i + 80 * y + x] = from[i + 80 * y + x - shift];
      } else {
        if (i + stride * (count - 1) >= kCells) return false;
        if (pass == 1) {
          for (int k = 0; k < count; ++k) {
            std::uint16_t& c = s.cells[i + stride * k];
            switch (kind) {
              case kEditPairs:
              case kEditColumnPairs:
                c = static_cast<std::uint16_t>(q[2 * k] | q[2 * k + 1] << 8);
                break;
              case kEditOneAttr:
              case kEditColumn:
                c = static_cast<std::uint16_t>(q[0] << 8 | q[1 + k]);
                break;
              case kEditRepeat:
                c = static_cast<std::uint16_t>(q[0] | q[1] << 8);
                break;
              case kEditChars:
                c = static_cast<std::uint16_t>((c & 0xFF00) | q[k]);
                break;
              case kEditAttr:
                c = static_cast<std::uint16_t>((c & 0x00FF) | q[0] << 8);
                break;
            }
          }
        }
      }
      p += 1 + bytes;
      at_cell = i + reach(kind, count);
    }
  }
  s.cursor_row = data[1];
  s.cursor_col = data[2];
  return true;
}

// A C or c message: the characters at the cursor's cells.
bool apply_typed(const std::uint8_t* data, std::size_t n, Screen& s) {
  int count = static_cast<int>(n) - 1, col = s.cursor_col;
  if (count < 1 || s.cursor_row >= 25 || col >= 80) return false;
  int to = data[0] == kTyped ? col + count : col - count;
  if (to < 0 || to >= 80) return false;
  int a = s.cursor_row * 80 + std::min(col, to);
  for (int k = 0; k < count; ++k)
    s.cells[a + k] = static_cast<std::uint16_t>((s.cells[a + k] & 0xFF00) | data[1 + k]);
  s.cursor_col = static_cast<std::uint8_t>(to);
  return true;
}

}  // namespace

bool apply_frame(const std::uint8_t* data, std::size_t n, Screen& s) {
  if (n >= 1 && data[0] == kEdits) return apply_edits(data, n, s, nullptr);
  if (n >= 1 && (data[0] == kTyped || data[0] == kRubbed)) return apply_typed(data, n, s);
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
