// Prints the pixels the renderer draws for a screen, for the browser test:
// reads the 2000 cells (4000 bytes, character then attribute) and the
// cursor's row and column bytes on the standard input, writes 720 x 400
// RGB triples (bytes) to the standard output, text shown and cursor shown.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zem/console/pixels/pixels.h"

int main() {
  std::vector<std::uint8_t> in(4002);
  if (std::fread(in.data(), 1, in.size(), stdin) != in.size()) return 2;
  std::vector<std::uint16_t> cells(2000);
  for (int i = 0; i < 2000; ++i)
    cells[i] = static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
  zem::Screen s;
  s.cells = cells.data();
  s.cursor_row = in[4000];
  s.cursor_col = in[4001];
  zem::Renderer r = zem::render_screen(s, zem::Phase{true, true});
  std::vector<std::uint8_t> out;
  out.reserve(720 * 400 * 3);
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) {
      std::uint32_t rgb = r.rgb_at(x, y);
      out.push_back(static_cast<std::uint8_t>(rgb >> 16));
      out.push_back(static_cast<std::uint8_t>(rgb >> 8));
      out.push_back(static_cast<std::uint8_t>(rgb));
    }
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
