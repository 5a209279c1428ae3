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

bool alike_at(std::uint16_t a, std::uint16_t b, std::uint8_t mode, int i, int cursor) {
  return alike(a, b, mode) && (i != cursor || ((a ^ b) & 0x0F00) == 0);
}

int cursor_cell(std::uint8_t row, std::uint8_t col) {
  return row < 25 && col < 80 ? row * 80 + col : -1;
}

bool looks_alike(const Screen& a, const Screen& b) {
  if (a.mode != b.mode || a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col)
    return false;
  int cursor = cursor_cell(b.cursor_row, b.cursor_col);
  for (int i = 0; i < kCells; ++i)
    if (!alike_at(a.cells[i], b.cells[i], b.mode, i, cursor)) return false;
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
  const int cursor = cursor_cell(after.cursor_row, after.cursor_col);
  int i = 0;
  while (i < kCells) {
    if (alike_at(b[i], c[i], mode, i, cursor)) {
      ++i;
      continue;
    }
    // A span of changes, taking in short gaps of unchanged cells.
    int end = i + 1;
    for (int j = end; j < kCells && j - end <= kMergeGap; ++j)
      if (!alike_at(b[j], c[j], mode, j, cursor)) end = j + 1;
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
                   int cursor, int a, int n, std::vector<Edit>& edits) {
  bool chars_kept = true, attrs_kept = true, one = true;
  int segments = 1;
  for (int i = a; i < a + n; ++i) {
    chars_kept =
        chars_kept && alike_at(with_char_of(before[i], after[i]), after[i], mode, i, cursor);
    attrs_kept =
        attrs_kept && alike_at(with_attr_of(before[i], after[i]), after[i], mode, i, cursor);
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
              std::uint8_t mode, int cursor, std::vector<Edit>& edits) {
  bool changed[kCells], literal[kCells] = {};
  int changes = 0;
  for (int i = 0; i < kCells; ++i) {
    changed[i] = !alike_at(before[i], after[i], mode, i, cursor);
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
               alike_at(from[i + len - d], after[i + len], mode, i + len, cursor)) {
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
      literal_edits(before, after, mode, cursor, k, std::min(kMaxRun, end - k), edits);
    i = end;
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& x, const Edit& y) { return x.at < y.at; });
}

// The characters of cells [a, a + n) as typed or rubbed out: true when
// every changed cell is among them and each shows its character with the
// attribute it has.
bool at_cursor(const Screen& before, const Screen& after, int a, int n) {
  const int cursor = cursor_cell(after.cursor_row, after.cursor_col);
  for (int i = 0; i < kCells; ++i) {
    bool inside = i >= a && i < a + n;
    if (inside ? !alike_at(with_attr_of(before.cells[i], after.cells[i]), after.cells[i],
                           after.mode, i, cursor)
               : !alike_at(before.cells[i], after.cells[i], after.mode, i, cursor))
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
    edits_of(page.cells, after.cells, view.saved, after.mode,
             cursor_cell(after.cursor_row, after.cursor_col), edits);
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

// ==== The page's packed stream ==================================================
namespace {

constexpr int kProbBits = 12, kProbOne = 1 << kProbBits, kAdapt = 4;
constexpr int kFirstShift = 2;
constexpr std::uint16_t kHalf = kProbOne / 2;
constexpr int kMinMatch = 2, kMaxMatch = 273;
constexpr std::uint32_t kTopMask = 0xFF000000u;

// A probability is 12 bits and, above them, how many bits it has seen
// (up to kAdapt - kFirstShift): the first bits move it most.
void adapt(std::uint16_t& v, int bit) {
  int p = v & (kProbOne - 1), seen = v >> kProbBits;
  int shift = kFirstShift + seen;
  if (bit)
    p -= p >> shift;
  else
    p += (kProbOne - p) >> shift;
  p = std::clamp(p, 31, kProbOne - 31);
  v = static_cast<std::uint16_t>(p | std::min(seen + 1, kAdapt - kFirstShift) << kProbBits);
}

int after_literal(int s) { return s < 4 ? 0 : s < 10 ? s - 3 : s - 6; }
int after_match(int s) { return s < 7 ? 7 : 10; }
int after_rep(int s) { return s < 7 ? 8 : 11; }
int after_short_rep(int s) { return s < 7 ? 9 : 11; }
int len_state(int len) { return std::min(len - kMinMatch, 3); }

// A distance's slot: 0..3 the distance - 1 itself, then two slots per bit
// length (its top two bits).
int dist_slot(std::uint32_t dist) {
  if (dist < 4) return static_cast<int>(dist);
  int n = 31 - __builtin_clz(dist);
  return 2 * n + static_cast<int>((dist >> (n - 1)) & 1);
}

// The binary arithmetic coder: [x1, x2] narrows with every bit; the top
// byte goes out once both ends share it.
struct BitWriter {
  std::string& out;
  std::uint32_t x1 = 0, x2 = 0xFFFFFFFFu;
  void code(std::uint32_t p0, int bit) {
    std::uint32_t mid = x1 + ((x2 - x1) >> kProbBits) * (p0 & (kProbOne - 1));
    if (bit)
      x1 = mid + 1;
    else
      x2 = mid;
    while (((x1 ^ x2) & kTopMask) == 0) {
      out.push_back(static_cast<char>(x2 >> 24));
      x1 <<= 8;
      x2 = x2 << 8 | 0xFF;
    }
  }
  void bit(std::uint16_t& p, int b) {
    code(p, b);
    adapt(p, b);
  }
  void tree(std::uint16_t* probs, int bits, std::uint32_t v) {
    std::uint32_t m = 1;
    for (int i = bits - 1; i >= 0; --i) {
      int b = static_cast<int>(v >> i & 1);
      bit(probs[m], b);
      m = m << 1 | static_cast<std::uint32_t>(b);
    }
  }
  void reverse(std::uint16_t* probs, int bits, std::uint32_t v) {
    std::uint32_t m = 1;
    for (int i = 0; i < bits; ++i, v >>= 1) {
      int b = static_cast<int>(v & 1);
      bit(probs[m], b);
      m = m << 1 | static_cast<std::uint32_t>(b);
    }
  }
  // The fewest bytes that end the message: with zeros after them (as the
  // page reads past its end) they make a value in [x1, x2].
  void finish(std::size_t start) {
    if (x1 != 0) out.push_back(static_cast<char>((x1 >> 24) + ((x1 & 0xFFFFFF) != 0)));
    while (out.size() > start && out.back() == 0) out.pop_back();
  }
};

struct BitReader {
  const std::uint8_t* data;
  std::size_t n, at = 0;
  std::uint32_t x1 = 0, x2 = 0xFFFFFFFFu, x = 0;
  BitReader(const std::uint8_t* d, std::size_t size) : data(d), n(size) {
    for (int i = 0; i < 4; ++i) x = x << 8 | next();
  }
  std::uint32_t next() { return at < n ? data[at++] : (++at, 0u); }
  int bit(std::uint16_t& p) {
    std::uint32_t mid = x1 + ((x2 - x1) >> kProbBits) * (p & (kProbOne - 1));
    int b = x > mid;
    if (b)
      x1 = mid + 1;
    else
      x2 = mid;
    while (((x1 ^ x2) & kTopMask) == 0) {
      x1 <<= 8;
      x2 = x2 << 8 | 0xFF;
      x = x << 8 | next();
    }
    adapt(p, b);
    return b;
  }
  std::uint32_t tree(std::uint16_t* probs, int bits) {
    std::uint32_t m = 1;
    for (int i = 0; i < bits; ++i) m = m << 1 | static_cast<std::uint32_t>(bit(probs[m]));
    return m - (1u << bits);
  }
  std::uint32_t reverse(std::uint16_t* probs, int bits) {
    std::uint32_t m = 1, v = 0;
    for (int i = 0; i < bits; ++i) {
      std::uint32_t b = static_cast<std::uint32_t>(bit(probs[m]));
      m = m << 1 | b;
      v |= b << i;
    }
    return v;
  }
};

// Prices, in sixteenths of a bit, of coding a bit of probability p / 4096.
// log2(v), v >= 1, in sixteenths (rounded down), in integers alone: the
// fraction's bits come one by one from squaring v / 2^n.
std::uint32_t log2_sixteenths(std::uint32_t v) {
  int n = 31 - __builtin_clz(v);
  std::uint64_t x = static_cast<std::uint64_t>(v) << 16 >> n;  // v / 2^n in [1, 2), 16.16
  std::uint32_t frac = 0;
  for (int k = 0; k < 4; ++k) {
    x = x * x >> 16;
    frac <<= 1;
    if (x >= 2u << 16) {
      x >>= 1;
      frac |= 1;
    }
  }
  return static_cast<std::uint32_t>(n) * 16 + frac;
}
struct Prices {
  std::uint32_t of[kProbOne >> 4];
  Prices() {
    for (int i = 0; i < (kProbOne >> 4); ++i)
      of[i] = kProbBits * 16 - log2_sixteenths(static_cast<std::uint32_t>(i * 16 + 8));
  }
};
const Prices g_prices;
std::uint32_t price(std::uint16_t p0, int bit) {
  p0 &= kProbOne - 1;
  return g_prices.of[(bit ? kProbOne - p0 : p0) >> 4];
}
std::uint32_t tree_price(const std::uint16_t* probs, int bits, std::uint32_t v) {
  std::uint32_t m = 1, sum = 0;
  for (int i = bits - 1; i >= 0; --i) {
    int b = static_cast<int>(v >> i & 1);
    sum += price(probs[m], b);
    m = m << 1 | static_cast<std::uint32_t>(b);
  }
  return sum;
}
std::uint32_t reverse_price(const std::uint16_t* probs, int bits, std::uint32_t v) {
  std::uint32_t m = 1, sum = 0;
  for (int i = 0; i < bits; ++i, v >>= 1) {
    int b = static_cast<int>(v & 1);
    sum += price(probs[m], b);
    m = m << 1 | static_cast<std::uint32_t>(b);
  }
  return sum;
}

void init(std::uint16_t* p, std::size_t n) { std::fill(p, p + n, kHalf); }

}  // namespace

PackModel::PackModel() {
  for (auto* p : {is_end_, is_match_, is_rep_, is_rep0_, is_rep0_long_, is_rep1_, is_rep2_})
    init(p, kStates);
  init(&literal_[0][0], sizeof literal_ / 2);
  init(&match_len_.choice, sizeof match_len_ / 2);
  init(&rep_len_.choice, sizeof rep_len_ / 2);
  init(&slot_[0][0], sizeof slot_ / 2);
  init(&special_[0][0], sizeof special_ / 2);
  init(align_, 16);
}

// ---- The packer ------------------------------------------------------------------
namespace {
constexpr int kHashBits = 12;
constexpr int kChainDepth = 24;
constexpr int kNiceMatch = 48;  // a match this long is taken as it is
constexpr std::uint32_t kNoPrice = 0xFFFFFFFFu;
constexpr std::size_t kKeptNodes = 512;  // the parse's nodes kept between messages
}  // namespace

Packer::Packer(std::string_view texts) : head_(1u << kHashBits, 0), chain_(kPackWindow, 0) {
  buf_.reserve(2 * kPackWindow + kMaxPackedMessage);
  take_in(kStreamStart);
  take_in(texts.substr(0, kMaxTexts));
}

void Packer::append(std::string_view bytes) {
  if (buf_.size() > kPackWindow &&
      buf_.size() + bytes.size() > 2 * kPackWindow + kMaxPackedMessage) {
    std::size_t drop = buf_.size() - kPackWindow;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
    buf_start_ += static_cast<std::uint32_t>(drop);
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

std::uint32_t Packer::hash_at(std::uint32_t p) const {
  const std::uint8_t* b = &buf_[p - buf_start_];
  return ((b[0] << 16 | b[1] << 8 | b[2]) * 2654435761u) >> (32 - kHashBits);
}

void Packer::insert_to(std::uint32_t end) {
  std::uint32_t last = buf_start_ + static_cast<std::uint32_t>(buf_.size());
  for (; inserted_ < end && inserted_ + 3 <= last; ++inserted_) {
    std::uint32_t h = hash_at(inserted_), before = head_[h];
    std::uint32_t d = before == 0 ? 0 : inserted_ + 1 - before;
    chain_[inserted_ & (kPackWindow - 1)] = static_cast<std::uint16_t>(d < kPackWindow ? d : 0);
    head_[h] = inserted_ + 1;
  }
}

void Packer::take_in(std::string_view bytes) {
  append(bytes);
  pos_ += static_cast<std::uint32_t>(bytes.size());
  insert_to(pos_);
}

void Packer::pack(std::string_view msg, std::string& out) {
  const std::size_t start = out.size();
  const int n = static_cast<int>(msg.size());
  append(msg);
  const std::uint8_t* m = &buf_[pos_ - buf_start_];
  auto byte_at = [&](std::uint32_t p) { return buf_[p - buf_start_]; };
  auto match_len = [&](int i, std::uint32_t d, int most) {
    std::uint32_t p = pos_ + static_cast<std::uint32_t>(i);
    if (d == 0 || d > p || d > kPackWindow || p - d < buf_start_) return 0;
    const std::uint8_t* a = m + i;
    const std::uint8_t* b = &buf_[p - d - buf_start_];
    int k = 0;
    while (k < most && a[k] == b[k]) ++k;
    return k;
  };

  // Prices of lengths at this message's start.
  std::uint32_t len_price[2][kMaxMatch + 1];
  for (int r = 0; r < 2; ++r) {
    const LenModel& lm = r ? rep_len_ : match_len_;
    for (int len = kMinMatch; len <= kMaxMatch; ++len) {
      int l = len - kMinMatch;
      len_price[r][len] =
          l < 8    ? price(lm.choice, 0) + tree_price(lm.low, 3, l)
          : l < 16 ? price(lm.choice, 1) + price(lm.choice2, 0) + tree_price(lm.mid, 3, l - 8)
                   : price(lm.choice, 1) + price(lm.choice2, 1) + tree_price(lm.high, 8, l - 16);
    }
  }
  auto dist_price = [&](std::uint32_t d, int len) {
    std::uint32_t dist = d - 1;
    int slot = dist_slot(dist);
    std::uint32_t sum = tree_price(slot_[len_state(len)], 6, static_cast<std::uint32_t>(slot));
    if (slot >= 4) {
      int footer = (slot >> 1) - 1;
      std::uint32_t extra = dist - ((2u | (slot & 1)) << footer);
      if (slot < 14)
        sum += reverse_price(special_[slot], footer, extra);
      else
        sum += static_cast<std::uint32_t>(footer - 4) * 16 + reverse_price(align_, 4, extra & 15);
    }
    return sum;
  };
  auto literal_price = [&](const Node& at, int i) {
    std::uint32_t p = pos_ + static_cast<std::uint32_t>(i);
    const std::uint16_t* probs = literal_[byte_at(p - 1) >> (8 - kLitBits)];
    std::uint32_t sym = m[i] | 0x100u, sum = 0;
    if (at.state >= 7) {
      std::uint32_t mb = byte_at(p - at.reps[0]);
      std::uint32_t s = 1;
      for (int k = 7; k >= 0; --k) {
        std::uint32_t mbit = mb >> k & 1, b = sym >> k & 1;
        sum += price(probs[0x100 + (mbit << 8) + s], static_cast<int>(b));
        s = s << 1 | b;
        if (mbit != b) {
          for (--k; k >= 0; --k) {
            b = sym >> k & 1;
            sum += price(probs[s], static_cast<int>(b));
            s = s << 1 | b;
          }
          break;
        }
      }
      return sum;
    }
    return tree_price(probs, 8, m[i]);
  };

  // The cheapest tokens for the message, position by position.
  nodes_.assign(static_cast<std::size_t>(n) + 1, Node{kNoPrice, 0, 0, 0, 0, 0, {}});
  Node& first = nodes_[0];
  first.price = 0;
  std::copy(reps_, reps_ + 4, first.reps);
  first.state = static_cast<std::uint8_t>(state_);
  auto relax = [&](int from, int to, std::uint32_t pr, int len, std::uint32_t dist, int rep) {
    Node& t = nodes_[static_cast<std::size_t>(to)];
    if (pr >= t.price) return;
    const Node& f = nodes_[static_cast<std::size_t>(from)];
    t.price = pr;
    t.from = static_cast<std::uint16_t>(from);
    t.len = static_cast<std::uint16_t>(len);
    t.dist = static_cast<std::uint16_t>(dist);
    t.rep = static_cast<std::int8_t>(rep);
    std::copy(f.reps, f.reps + 4, t.reps);
    if (len == 1 && rep != 4) {
      t.state = static_cast<std::uint8_t>(after_literal(f.state));
    } else if (rep == 4) {
      t.state = static_cast<std::uint8_t>(after_short_rep(f.state));
    } else if (rep < 0) {
      t.state = static_cast<std::uint8_t>(after_match(f.state));
      t.reps[3] = f.reps[2];
      t.reps[2] = f.reps[1];
      t.reps[1] = f.reps[0];
      t.reps[0] = static_cast<std::uint16_t>(dist);
    } else {
      t.state = static_cast<std::uint8_t>(after_rep(f.state));
      for (int k = rep; k > 0; --k) t.reps[k] = f.reps[k - 1];
      t.reps[0] = f.reps[rep];
    }
  };
  for (int i = 0; i < n;) {
    const Node& at = nodes_[static_cast<std::size_t>(i)];
    const std::uint32_t p = pos_ + static_cast<std::uint32_t>(i);
    const int most = std::min(kMaxMatch, n - i);
    const int s = at.state;
    std::uint32_t base = at.price + price(is_end_[s], 0);
    relax(i, i + 1, base + price(is_match_[s], 0) + literal_price(at, i), 1, 0, -1);
    std::uint32_t match_base = base + price(is_match_[s], 1);
    std::uint32_t rep_base = match_base + price(is_rep_[s], 1);
    int longest = 0;
    if (match_len(i, at.reps[0], 1) == 1)
      relax(i, i + 1, rep_base + price(is_rep0_[s], 0) + price(is_rep0_long_[s], 0), 1, 0, 4);
    for (int k = 0; k < 4; ++k) {
      int len = match_len(i, at.reps[k], most);
      if (len < kMinMatch) continue;
      std::uint32_t pr = rep_base;
      if (k == 0) {
        pr += price(is_rep0_[s], 0) + price(is_rep0_long_[s], 1);
      } else {
        pr += price(is_rep0_[s], 1);
        if (k == 1) {
          pr += price(is_rep1_[s], 0);
        } else {
          pr += price(is_rep1_[s], 1) + price(is_rep2_[s], k == 3);
        }
      }
      for (int l = len < kNiceMatch ? kMinMatch : len; l <= len; ++l)
        relax(i, i + l, pr + len_price[1][l], l, at.reps[k], k);
      longest = std::max(longest, len);
    }
    // New matches, from the match finder, each longer than the one before.
    insert_to(p);
    if (most >= 3) {
      std::uint32_t cand = head_[hash_at(p)];
      int best = kMinMatch;
      std::uint32_t new_base = match_base + price(is_rep_[s], 0);
      for (int depth = 0; cand != 0 && depth < kChainDepth; ++depth) {
        std::uint32_t q = cand - 1, d = p - q;
        if (d > kPackWindow || q < buf_start_) break;
        int len = match_len(i, d, most);
        if (len > best) {
          for (int l = len < kNiceMatch ? best + 1 : len; l <= len; ++l)
            relax(i, i + l, new_base + len_price[0][l] + dist_price(d, l), l, d, -1);
          best = len;
          longest = std::max(longest, len);
          if (len >= most || len >= kNiceMatch) break;
        }
        std::uint16_t back = chain_[q & (kPackWindow - 1)];
        if (back == 0 || back > q) break;
        cand = q - back + 1;
      }
    }
    insert_to(p + 1);
    if (longest >= kNiceMatch) {
      // Taken as it is: the positions it covers are not searched from.
      insert_to(p + static_cast<std::uint32_t>(longest));
      i += longest;
    } else {
      ++i;
    }
  }

  // The tokens, from the end back, then coded in order.
  std::vector<int> path;
  for (int i = n; i > 0; i = nodes_[static_cast<std::size_t>(i)].from) path.push_back(i);
  BitWriter w{out};
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Node& t = nodes_[static_cast<std::size_t>(*it)];
    const int s = state_;
    const std::uint32_t p = pos_;
    w.bit(is_end_[s], 0);
    if (t.len == 1 && t.rep != 4) {
      w.bit(is_match_[s], 0);
      std::uint16_t* probs = literal_[byte_at(p - 1) >> (8 - kLitBits)];
      std::uint32_t sym = byte_at(p);
      if (s >= 7) {
        std::uint32_t mb = byte_at(p - reps_[0]), m1 = 1;
        int k = 7;
        for (; k >= 0; --k) {
          std::uint32_t mbit = mb >> k & 1, b = sym >> k & 1;
          w.bit(probs[0x100 + (mbit << 8) + m1], static_cast<int>(b));
          m1 = m1 << 1 | b;
          if (mbit != b) break;
        }
        for (--k; k >= 0; --k) {
          std::uint32_t b = sym >> k & 1;
          w.bit(probs[m1], static_cast<int>(b));
          m1 = m1 << 1 | b;
        }
      } else {
        w.tree(probs, 8, sym);
      }
      state_ = after_literal(s);
    } else {
      w.bit(is_match_[s], 1);
      LenModel* lm = &rep_len_;
      if (t.rep < 0) {
        w.bit(is_rep_[s], 0);
        lm = &match_len_;
      } else {
        w.bit(is_rep_[s], 1);
        if (t.rep == 0 || t.rep == 4) {
          w.bit(is_rep0_[s], 0);
          w.bit(is_rep0_long_[s], t.rep == 0);
        } else {
          w.bit(is_rep0_[s], 1);
          w.bit(is_rep1_[s], t.rep != 1);
          if (t.rep != 1) w.bit(is_rep2_[s], t.rep == 3);
        }
      }
      if (t.rep != 4) {
        int l = t.len - kMinMatch;
        if (l < 8) {
          w.bit(lm->choice, 0);
          w.tree(lm->low, 3, static_cast<std::uint32_t>(l));
        } else {
          w.bit(lm->choice, 1);
          if (l < 16) {
            w.bit(lm->choice2, 0);
            w.tree(lm->mid, 3, static_cast<std::uint32_t>(l - 8));
          } else {
            w.bit(lm->choice2, 1);
            w.tree(lm->high, 8, static_cast<std::uint32_t>(l - 16));
          }
        }
      }
      if (t.rep < 0) {
        std::uint32_t dist = t.dist - 1;
        int slot = dist_slot(dist);
        w.tree(slot_[len_state(t.len)], 6, static_cast<std::uint32_t>(slot));
        if (slot >= 4) {
          int footer = (slot >> 1) - 1;
          std::uint32_t extra = dist - ((2u | (slot & 1)) << footer);
          if (slot < 14) {
            w.reverse(special_[slot], footer, extra);
          } else {
            for (int k = footer - 1; k >= 4; --k) w.code(kHalf, static_cast<int>(extra >> k & 1));
            w.reverse(align_, 4, extra & 15);
          }
        }
      }
      std::copy(t.reps, t.reps + 4, reps_);
      state_ = t.state;
    }
    pos_ += static_cast<std::uint32_t>(t.len);
  }
  w.bit(is_end_[state_], 1);
  w.finish(start);
  while (out.size() < start + 2) out.push_back(0);
  insert_to(pos_);
  if (nodes_.capacity() > kKeptNodes) std::vector<Node>().swap(nodes_);  // a whole screen's
}

// ---- The unpacker ----------------------------------------------------------------

Unpacker::Unpacker(std::string_view texts) {
  std::fill(window_, window_ + kPackWindow, 0);
  take_in(kStreamStart);
  take_in(texts.substr(0, kMaxTexts));
}

void Unpacker::put_byte(std::uint8_t b) { window_[pos_++ & (kPackWindow - 1)] = b; }

void Unpacker::take_in(std::string_view bytes) {
  for (char c : bytes) put_byte(static_cast<std::uint8_t>(c));
}

bool Unpacker::unpack(const std::uint8_t* data, std::size_t n, std::string& out) {
  out.clear();
  BitReader r(data, n);
  auto back = [&](std::uint32_t d) { return window_[(pos_ - d) & (kPackWindow - 1)]; };
  while (!r.bit(is_end_[state_])) {
    const int s = state_;
    if (!r.bit(is_match_[s])) {
      std::uint16_t* probs = literal_[back(1) >> (8 - kLitBits)];
      std::uint32_t sym = 1;
      if (s >= 7) {
        std::uint32_t mb = back(reps_[0]);
        while (sym < 0x100) {
          std::uint32_t mbit = mb >> 7 & 1;
          mb <<= 1;
          std::uint32_t b = static_cast<std::uint32_t>(r.bit(probs[0x100 + (mbit << 8) + sym]));
          sym = sym << 1 | b;
          if (mbit != b) break;
        }
      }
      while (sym < 0x100) sym = sym << 1 | static_cast<std::uint32_t>(r.bit(probs[sym]));
      if (out.size() >= kMaxPackedMessage) return false;
      out.push_back(static_cast<char>(sym & 0xFF));
      put_byte(static_cast<std::uint8_t>(sym));
      state_ = after_literal(s);
      continue;
    }
    int len = 1;
    LenModel* lm = &rep_len_;
    if (!r.bit(is_rep_[s])) {
      lm = &match_len_;
      state_ = after_match(s);
    } else if (!r.bit(is_rep0_[s])) {
      if (r.bit(is_rep0_long_[s])) {
        state_ = after_rep(s);
      } else {
        lm = nullptr;  // the short rep: one byte
        state_ = after_short_rep(s);
      }
    } else {
      std::uint32_t d;
      if (!r.bit(is_rep1_[s])) {
        d = reps_[1];
      } else if (!r.bit(is_rep2_[s])) {
        d = reps_[2];
        reps_[2] = reps_[1];
      } else {
        d = reps_[3];
        reps_[3] = reps_[2];
        reps_[2] = reps_[1];
      }
      reps_[1] = reps_[0];
      reps_[0] = d;
      state_ = after_rep(s);
    }
    if (lm != nullptr) {
      if (!r.bit(lm->choice))
        len = kMinMatch + static_cast<int>(r.tree(lm->low, 3));
      else if (!r.bit(lm->choice2))
        len = kMinMatch + 8 + static_cast<int>(r.tree(lm->mid, 3));
      else
        len = kMinMatch + 16 + static_cast<int>(r.tree(lm->high, 8));
    }
    if (lm == &match_len_) {
      int slot = static_cast<int>(r.tree(slot_[len_state(len)], 6));
      std::uint32_t dist = static_cast<std::uint32_t>(slot);
      if (slot >= 4) {
        int footer = (slot >> 1) - 1;
        dist = (2u | (slot & 1)) << footer;
        if (slot < 14) {
          dist += r.reverse(special_[slot], footer);
        } else {
          std::uint32_t top = 0;
          for (int k = footer - 1; k >= 4; --k) {
            std::uint16_t even = kHalf;  // these bits are as likely either way
            top = top << 1 | static_cast<std::uint32_t>(r.bit(even));
          }
          dist += top << 4 | r.reverse(align_, 4);
        }
      }
      reps_[3] = reps_[2];
      reps_[2] = reps_[1];
      reps_[1] = reps_[0];
      reps_[0] = dist + 1;
    }
    const std::uint32_t d = reps_[0];
    if (d == 0 || d > pos_ || d > kPackWindow) return false;
    if (out.size() + static_cast<std::size_t>(len) > kMaxPackedMessage) return false;
    for (int k = 0; k < len; ++k) {
      std::uint8_t b = back(d);
      out.push_back(static_cast<char>(b));
      put_byte(b);
    }
  }
  return !out.empty();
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
