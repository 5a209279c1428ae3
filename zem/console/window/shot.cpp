/*
 * Saves a screen as a text file and a picture that share one name. The name comes from the local
 * time, and a counter is added until neither file exists. Creating the text file claims the name,
 * so it comes before the picture is looked for, drawn or written. A failure other than a taken
 * name ends the attempt with an empty result.
 */
#include "zem/console/window/shot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/zem-shot/shot.h"
#include "zem/console/cp437.h"

namespace zem::window {
namespace {

bool write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    // A signal before any byte was written is no failure; a short write goes on from the bytes
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string shot_dir() {
  const char* d = std::getenv("ZEM_SHOT_DIR");
  return d != nullptr && *d != 0 ? d : ".";
}

std::string screen_text(const Screen& s) {
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      cp437_append_utf8(static_cast<std::uint8_t>(s.cells[r * kScreenCols + c] & 0xFF), out);
    }
    out += '\n';
  }
  return out;
}

std::string save_shot(const Screen& s, Phase p, const std::string& dir, std::time_t when,
                      std::string* error) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "zem-%Y%m%d-%H%M%S", &tm);
  const std::string base = (dir.empty() ? std::string(".") : dir) + "/" + stamp;
  // The first try has no suffix, the next ones -2 up to -999.
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    // The text file is taken first, and only when it is new: another
    // program saving in the same folder and second gets the next suffix.
    const int fd = ::open((name + ".txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (error) *error = "cannot write " + name + ".txt: " + std::strerror(errno);
      return "";
    }
    // The name is half taken, so the text file just created is removed before the next suffix is
    // tried.
    if (::access((name + ".png").c_str(), F_OK) == 0) {  // a picture of an older shot
      ::close(fd);
      ::unlink((name + ".txt").c_str());
      continue;
    }
    const bool text_ok = write_all(fd, screen_text(s));
    // Kept now because close() may change errno before the message is built.
    const int saved_errno = errno;
    ::close(fd);
    if (!text_ok) {
      if (error) *error = "cannot write " + name + ".txt: " + std::strerror(saved_errno);
      return "";
    }
    const Renderer r = render_screen(s, p, 1);
    if (!write_png(name + ".png", r.width(), r.height(), r.pixels(), error)) return "";
    return name;
  }
  if (error) *error = "too many shots in " + base + "*";
  return "";
}

}  // namespace zem::window
