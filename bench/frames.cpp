// Frame recordings: writing and reading the text format of frames.h.
#include "frames.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string_view>

namespace zem::bench {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Frame indices are 32-bit.
constexpr std::size_t kMaxChanges = UINT32_MAX;
// Small enough that frame_hz, parsed as 64 bits, still fits the int it is cast to.
constexpr std::uint64_t kMaxFrameHz = 100'000;
constexpr std::uint64_t kCells = kScreenCells;

// Takes capitals too, though the writer puts out only lower case. -1 marks any other character,
// which read_recording turns into an error.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of a line, split at single spaces as the writer puts them.
class Fields {
 public:
  // Keeps views into the line, not a copy: the line must stay unchanged as long as this object or
  // a word from it is in use.
  explicit Fields(std::string_view line) : rest_(line) {}
  // The next field ("" when there is none or two spaces meet).
  std::string_view word() {
    // A flag, not an empty rest_, marks the end, since a line that closes with a space still has
    // one empty field to come.
    if (at_end_) return {};
    std::size_t sp = rest_.find(' ');
    std::string_view w = rest_.substr(0, sp);
    if (sp == std::string_view::npos) {
      at_end_ = true;
      rest_ = {};
    } else {
      rest_.remove_prefix(sp + 1);
    }
    last_ = w;
    return w;
  }
  // Looks again at the word taken last, by word() or number(), without moving on.
  bool is(std::string_view w) const { return last_ == w; }
  // The next field as a decimal number of at most `max`: digits only.
  bool number(std::uint64_t& v, std::uint64_t max) {
    std::string_view w = word();
    if (w.empty()) return false;
    v = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return false;
      unsigned d = static_cast<unsigned>(c - '0');
      // Tests v * 10 + d <= max without computing it, so nothing overflows. With max 255 and v =
      // 25, the digit 5 passes, as (255 - 5) / 10 is 25, but 6 gives 24 and is refused. Testing d
      // > max first keeps max - d from wrapping.
      if (d > max || v > (max - d) / 10) return false;
      v = v * 10 + d;
    }
    return true;
  }
  // True only if no space followed the last field taken, so "60 " is refused like "60 1".
  bool done() const { return at_end_; }

 private:
  std::string_view rest_, last_;
  bool at_end_ = false;
};

}  // namespace

void add_frame(Recording& rec, std::uint64_t time_us, const Cell* prev, const Cell* cells,
               std::uint8_t row, std::uint8_t col) {
  Frame f;
  f.time_us = time_us;
  f.row = row;
  f.col = col;
  f.first = static_cast<std::uint32_t>(rec.changes.size());
  // Going up through the cells leaves the changes in rising index order, which lets
  // write_recording join neighbours into runs. A frame equal to the one before is still recorded,
  // with a count of 0.
  for (int i = 0; i < kScreenCells; ++i) {
    if (cells[i] != prev[i]) rec.changes.push_back({static_cast<std::uint16_t>(i), cells[i]});
  }
  f.count = static_cast<std::uint32_t>(rec.changes.size()) - f.first;
  rec.frames.push_back(f);
}

bool write_recording(const Recording& rec, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "zem-frames 1\n"
      << "program " << rec.program << "\n"
      << "frame_hz " << rec.frame_hz << "\n"
      << "frames " << rec.frames.size() << "\n";
  std::string line;
  for (const Frame& f : rec.frames) {
    // Runs of consecutive indices.
    std::vector<std::string> runs;
    // No step in the loop head: k jumps to the first change after the run. Changes at 5, 6, 7 and
    // 80 give two runs, one of 12 hex digits at 5 and one of 4 at 80.
    for (std::uint32_t k = f.first; k < f.first + f.count;) {
      line = std::to_string(rec.changes[k].index) + ' ';
      std::uint32_t j = k;
      do {
        Cell c = rec.changes[j].cell;
        // High digit first, so 0x0720 becomes "0720".
        for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(c >> shift) & 15];
        ++j;
      } while (j < f.first + f.count && rec.changes[j].index == rec.changes[j - 1].index + 1);
      runs.push_back(line);
      k = j;
    }
    // The frame line states the number of runs before they come, which is why they were gathered
    // first.
    out << "f " << f.time_us << ' ' << int(f.row) << ' ' << int(f.col) << ' ' << runs.size()
        << '\n';
    for (const std::string& r : runs) out << r << '\n';
  }
  out << "end\n";
  return static_cast<bool>(out);
}

bool read_recording(const std::string& path, Recording& rec, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  return read_recording(in, path, rec, error);
}

// Any departure from the format ends the reading: the caller gets either the whole recording or an
// empty one with a message.
bool read_recording(std::istream& in, const std::string& name, Recording& rec, std::string& error) {
  rec = Recording{};
  std::string line;
  std::uint64_t line_no = 0;
  auto fail = [&](const std::string& why) {
    error = name + ":" + std::to_string(line_no) + ": " + why;
    rec = Recording{};
    return false;
  };
  // The next line that is not a comment.
  auto next = [&]() -> bool {
    while (std::getline(in, line)) {
      ++line_no;
      // The first line is never skipped, so a comment cannot stand before the magic. Empty lines
      // are not skipped either and fail in the parser.
      if (line_no > 1 && !line.empty() && line[0] == '#') continue;
      return true;
    }
    return false;
  };
  if (!next() || line != "zem-frames 1") return fail("not a frame recording (zem-frames 1)");
  std::uint64_t frames = 0;
  // The header keys must come in this order. The branches below then use the word just checked to
  // pick the value to parse.
  for (const char* key : {"program", "frame_hz", "frames"}) {
    if (!next()) return fail("ends before the header does");
    Fields f(line);
    if (f.word() != key) return fail(std::string("expected ") + key);
    if (f.is("program")) {
      rec.program = std::string(f.word());
      if (rec.program.empty() || !f.done()) return fail("program without a one-word name");
    } else if (f.is("frame_hz")) {
      std::uint64_t hz;
      if (!f.number(hz, kMaxFrameHz) || hz < 1 || !f.done()) return fail("bad frame_hz");
      rec.frame_hz = static_cast<int>(hz);
    } else if (!f.number(frames, UINT64_MAX) || !f.done()) {
      return fail("bad frame count");
    }
  }
  // The count is a claim of the file's: memory grows with what is really there.
  rec.frames.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frames, 1 << 16)));
  for (std::uint64_t i = 0; i < frames; ++i) {
    if (!next() || line == "end")
      return fail("ends after " + std::to_string(i) + " frames of " + std::to_string(frames));
    Fields fl(line);
    std::uint64_t t, row, col, runs;
    // The fields are read left to right and the chain stops at the first bad one, so the four
    // values are used only once all are set. Up to 255 is allowed for row and column because
    // positions off the screen hide the cursor.
    if (fl.word() != "f" || !fl.number(t, UINT64_MAX) || !fl.number(row, 255) ||
        !fl.number(col, 255) || !fl.number(runs, kCells) || !fl.done())
      return fail("bad frame line");
    Frame f;
    f.time_us = t;
    f.row = static_cast<std::uint8_t>(row);
    f.col = static_cast<std::uint8_t>(col);
    f.first = static_cast<std::uint32_t>(rec.changes.size());
    for (std::uint64_t r = 0; r < runs; ++r) {
      if (!next()) return fail("ends inside a frame");
      Fields fr(line);
      std::uint64_t index;
      if (!fr.number(index, UINT64_MAX)) return fail("bad run index");
      std::string_view hex = fr.word();
      if (!fr.done()) return fail("bad run line");
      if (hex.empty() || hex.size() % 4 != 0) return fail("run cells are not 4 hex digits each");
      // The index is tested first so that kCells - index cannot wrap. With 2000 cells, a run at
      // 1999 may hold one cell.
      if (index >= kCells || hex.size() / 4 > kCells - index)
        return fail("run goes past the last cell");
      // Checked before the run is added, so that first and count always fit their 32 bits.
      if (rec.changes.size() + hex.size() / 4 > kMaxChanges) return fail("too many changes");
      for (std::size_t k = 0; k < hex.size() / 4; ++k) {
        unsigned v = 0;
        for (std::size_t d = 0; d < 4; ++d) {
          int h = hex_digit(hex[4 * k + d]);
          if (h < 0) return fail("not a hex digit");
          v = v << 4 | static_cast<unsigned>(h);
        }
        // Runs that overlap are accepted. Both changes are kept in file order, so apply_frame
        // leaves the later one on the screen.
        rec.changes.push_back({static_cast<std::uint16_t>(index + k), static_cast<Cell>(v)});
      }
    }
    f.count = static_cast<std::uint32_t>(rec.changes.size()) - f.first;
    rec.frames.push_back(f);
  }
  // The end line shows that the file was not cut short. Nothing after it is read.
  if (!next() || line != "end") return fail("expected end after the last frame");
  return true;
}

}  // namespace zem::bench
