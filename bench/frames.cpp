// Frame recordings: writing and reading the text format of frames.h.
#include "frames.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zem::bench {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void add_frame(Recording& rec, std::uint64_t time_us, const Cell* prev, const Cell* cells,
               std::uint8_t row, std::uint8_t col) {
  Frame f;
  f.time_us = time_us;
  f.row = row;
  f.col = col;
  f.first = static_cast<std::uint32_t>(rec.changes.size());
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
    for (std::uint32_t k = f.first; k < f.first + f.count;) {
      line = std::to_string(rec.changes[k].index) + ' ';
      std::uint32_t j = k;
      do {
        Cell c = rec.changes[j].cell;
        for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(c >> shift) & 15];
        ++j;
      } while (j < f.first + f.count && rec.changes[j].index == rec.changes[j - 1].index + 1);
      runs.push_back(line);
      k = j;
    }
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
  rec = Recording{};
  std::string line;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    error = path + ":" + std::to_string(line_no) + ": " + why;
    return false;
  };
  // The next line that is not a comment.
  auto next = [&]() -> bool {
    while (std::getline(in, line)) {
      ++line_no;
      if (line_no > 1 && !line.empty() && line[0] == '#') continue;
      return true;
    }
    return false;
  };
  if (!next() || line != "zem-frames 1") return fail("not a frame recording (zem-frames 1)");
  std::size_t frames = 0;
  for (const char* key : {"program", "frame_hz", "frames"}) {
    if (!next()) return fail("ends before the header does");
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word != key) return fail(std::string("expected ") + key);
    if (word == "program") {
      ls >> rec.program;
      if (rec.program.empty()) return fail("program without a name");
    } else if (word == "frame_hz") {
      if (!(ls >> rec.frame_hz) || rec.frame_hz < 1) return fail("bad frame_hz");
    } else if (!(ls >> frames)) {
      return fail("bad frame count");
    }
  }
  rec.frames.reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    if (!next()) return fail("ends after " + std::to_string(i) + " frames");
    Frame f;
    unsigned long long t;
    int row, col;
    std::size_t runs;
    char tag = 0, extra = 0;
    if (std::sscanf(line.c_str(), "%c %llu %d %d %zu %c", &tag, &t, &row, &col, &runs, &extra) !=
            5 ||
        tag != 'f' || row < 0 || row > 255 || col < 0 || col > 255)
      return fail("bad frame line");
    f.time_us = t;
    f.row = static_cast<std::uint8_t>(row);
    f.col = static_cast<std::uint8_t>(col);
    f.first = static_cast<std::uint32_t>(rec.changes.size());
    for (std::size_t r = 0; r < runs; ++r) {
      if (!next()) return fail("ends inside a frame");
      std::size_t sp = line.find(' ');
      if (sp == std::string::npos || sp == 0) return fail("bad run line");
      char* stop = nullptr;
      unsigned long index = std::strtoul(line.c_str(), &stop, 10);
      if (stop != line.c_str() + sp) return fail("bad run index");
      std::size_t hex = line.size() - sp - 1;
      if (hex == 0 || hex % 4 != 0) return fail("run cells are not 4 hex digits each");
      if (index + hex / 4 > static_cast<unsigned long>(kScreenCells))
        return fail("run goes past the last cell");
      for (std::size_t k = 0; k < hex / 4; ++k) {
        unsigned v = 0;
        for (int d = 0; d < 4; ++d) {
          int h = hex_digit(line[sp + 1 + 4 * k + static_cast<std::size_t>(d)]);
          if (h < 0) return fail("not a hex digit");
          v = v << 4 | static_cast<unsigned>(h);
        }
        rec.changes.push_back({static_cast<std::uint16_t>(index + k), static_cast<Cell>(v)});
      }
    }
    f.count = static_cast<std::uint32_t>(rec.changes.size()) - f.first;
    rec.frames.push_back(f);
  }
  if (!next() || line != "end") return fail("expected end after the last frame");
  return true;
}

}  // namespace zem::bench
