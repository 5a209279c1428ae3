// Helpers of the window test under Xvfb.
//
//   xwin_tool compare XWD DUMP [--diff PNG]
//       The window's pixels (an xwd capture of it) against the pixel
//       renderer's picture of a screen dump, at the largest integer scale
//       that fits the capture, centred on black as the window shows it
//       (a full-screen window): status 0 when they are equal in one of the
//       blink phases
//       (blinking text and the cursor shown or hidden), else 1, with a
//       line saying how many pixels differ and, with --diff, a picture of
//       them (in red over the expected picture, dimmed).
//   xwin_tool png XWD PNG
//       The capture as a PNG picture, to look at.
//   xwin_tool close WINDOW
//       Asks the window to close as a window manager's close button does
//       (WM_DELETE_WINDOW).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zem-shot/shot.h"
#include "zem/console/pixels/pixels.h"

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
};

std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

int shift_of(std::uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// Reads a TrueColor ZPixmap xwd file of 24 or 32 bits a pixel.
bool read_xwd(const std::string& path, Image& img, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto* d = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 100) return error = "not an xwd file", false;
  std::uint32_t field[25];
  for (int i = 0; i < 25; ++i) field[i] = be32(d + 4 * i);
  const std::uint32_t header = field[0], format = field[2], w = field[4], h = field[5],
                      order = field[7], bpp = field[11], stride = field[12], rmask = field[14],
                      gmask = field[15], bmask = field[16], ncolors = field[19];
  if (field[1] != 7 || format != 2 || (bpp != 32 && bpp != 24)) {
    return error = "only 24- and 32-bit ZPixmap xwd files are read", false;
  }
  const std::size_t start = header + ncolors * 12;
  if (data.size() < start + static_cast<std::size_t>(stride) * h)
    return error = "short xwd file", false;
  img.w = static_cast<int>(w);
  img.h = static_cast<int>(h);
  img.rgb.resize(static_cast<std::size_t>(w) * h);
  const int bytes = static_cast<int>(bpp / 8);
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char* row = d + start + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned char* p = row + x * bytes;
      std::uint32_t v = 0;
      for (int k = 0; k < bytes; ++k) {
        v |= static_cast<std::uint32_t>(p[order == 0 ? k : bytes - 1 - k]) << (8 * k);
      }
      const std::uint32_t r = (v & rmask) >> shift_of(rmask), g = (v & gmask) >> shift_of(gmask),
                          b = (v & bmask) >> shift_of(bmask);
      img.rgb[y * w + x] = r << 16 | g << 8 | b;
    }
  }
  return true;
}

int compare(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string diff_path;
  for (int i = 4; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--diff") == 0) diff_path = argv[i + 1];
  }
  Image got;
  std::string error;
  if (!read_xwd(argv[2], got, error)) {
    std::fprintf(stderr, "xwin_tool: %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  std::ifstream df(argv[3], std::ios::binary);
  std::stringstream text;
  text << df.rdbuf();
  zem::DumpScreen dump;
  if (!zem::parse_dump(text.str(), dump, &error)) {
    std::fprintf(stderr, "xwin_tool: %s: %s\n", argv[3], error.c_str());
    return 2;
  }
  const int scale = std::min(got.w / zem::kScreenWidth, got.h / zem::kScreenHeight);
  if (scale < 1) {
    std::printf("the window is %dx%d, smaller than the screen\n", got.w, got.h);
    return 1;
  }
  const int off_x = (got.w - zem::kScreenWidth * scale) / 2,
            off_y = (got.h - zem::kScreenHeight * scale) / 2;
  zem::Screen s;
  s.cells = dump.cells.data();
  s.cursor_row = dump.cursor_row;
  s.cursor_col = dump.cursor_col;
  int best = -1;
  std::vector<std::uint8_t> best_diff;
  for (int phase = 0; phase < 4; ++phase) {
    zem::Renderer r = zem::render_screen(s, {(phase & 1) == 0, (phase & 2) == 0}, scale);
    int differ = 0;
    std::vector<std::uint8_t> diff(static_cast<std::size_t>(got.w) * got.h * 4);
    for (int y = 0; y < got.h; ++y) {
      for (int x = 0; x < got.w; ++x) {
        const int sx = x - off_x, sy = y - off_y;
        const bool inside = sx >= 0 && sy >= 0 && sx < r.width() && sy < r.height();
        const std::uint32_t want = inside ? r.rgb_at(sx, sy) : 0, have = got.rgb[y * got.w + x];
        std::uint8_t* p = &diff[(static_cast<std::size_t>(y) * got.w + x) * 4];
        if (want == have) {
          p[0] = static_cast<std::uint8_t>((want >> 16) / 4);
          p[1] = static_cast<std::uint8_t>((want >> 8 & 0xFF) / 4);
          p[2] = static_cast<std::uint8_t>((want & 0xFF) / 4);
        } else {
          ++differ;
          p[0] = 255, p[1] = 0, p[2] = 0;
        }
        p[3] = 255;
      }
    }
    if (differ == 0) return 0;
    if (best < 0 || differ < best) best = differ, best_diff = std::move(diff);
  }
  std::printf("%d pixels differ from the expected screen (in the closest blink phase)\n", best);
  if (!diff_path.empty()) zem::write_png(diff_path, got.w, got.h, best_diff.data(), nullptr);
  return 1;
}

int to_png(int argc, char** argv) {
  if (argc < 4) return 2;
  Image img;
  std::string error;
  if (!read_xwd(argv[2], img, error)) {
    std::fprintf(stderr, "xwin_tool: %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  std::vector<std::uint8_t> rgba(img.rgb.size() * 4);
  for (std::size_t i = 0; i < img.rgb.size(); ++i) {
    rgba[i * 4] = static_cast<std::uint8_t>(img.rgb[i] >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(img.rgb[i] >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(img.rgb[i]);
    rgba[i * 4 + 3] = 255;
  }
  if (!zem::write_png(argv[3], img.w, img.h, rgba.data(), &error)) {
    std::fprintf(stderr, "xwin_tool: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

int close_window(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xwin_tool: no display\n");
    return 2;
  }
  const Window w = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
  XCloseDisplay(dpy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return compare(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "png") == 0) return to_png(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "close") == 0) return close_window(argc, argv);
  std::fprintf(stderr,
               "usage: xwin_tool compare XWD DUMP [--diff PNG] | png XWD PNG | close WINDOW\n");
  return 2;
}
