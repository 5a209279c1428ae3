// zem-shot: a screen dump as the PC showed it, in a PNG file.
//
//   zem-shot DUMP PNG [--scale N] [--mono] [--blink-off] [--text-off] [--cursor-off]
//
// DUMP is a headless console's screen dump (ZEM_SCREEN_OUT, or
// HeadlessConsole::dump()); "-" reads it from the standard input. The
// picture is 720x400 pixels times the scale, drawn in the blink phase where
// blinking text and the cursor show (--text-off: where blinking text is
// hidden; --cursor-off: where the cursor is; --blink-off: both). --mono
// draws it in the look of video mode 7.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/zem-shot/shot.h"
#include "zem/console/pixels/pixels.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zem-shot DUMP PNG [--scale N] [--mono] [--blink-off] [--text-off] "
               "[--cursor-off]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, out;
  int scale = 1;
  bool mono = false, text_off = false, cursor_off = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 1 || n > 16) return usage();
      scale = static_cast<int>(n);
    } else if (std::strcmp(argv[i], "--mono") == 0) {
      mono = true;
    } else if (std::strcmp(argv[i], "--blink-off") == 0) {
      text_off = cursor_off = true;
    } else if (std::strcmp(argv[i], "--text-off") == 0) {
      text_off = true;
    } else if (std::strcmp(argv[i], "--cursor-off") == 0) {
      cursor_off = true;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      return usage();
    } else if (in.empty()) {
      in = argv[i];
    } else if (out.empty()) {
      out = argv[i];
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();

  std::stringstream text;
  if (in == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream f(in, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "zem-shot: cannot read %s\n", in.c_str());
      return 1;
    }
    text << f.rdbuf();
  }
  zem::DumpScreen dump;
  std::string error;
  if (!zem::parse_dump(text.str(), dump, &error)) {
    std::fprintf(stderr, "zem-shot: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  zem::Screen screen;
  screen.cells = dump.cells.data();
  screen.cursor_row = dump.cursor_row;
  screen.cursor_col = dump.cursor_col;
  screen.mono = mono;
  zem::Renderer r = zem::render_screen(screen, {!text_off, !cursor_off}, scale);
  if (!zem::write_png(out, r.width(), r.height(), r.pixels(), &error)) {
    std::fprintf(stderr, "zem-shot: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
