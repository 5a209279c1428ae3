// libFuzzer target: any file through the frame recording reader. It either
// refuses the file or gives a recording whose every change lies on the
// screen and every frame within the changes; nothing may crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  zem::bench::Recording rec;
  std::string error;
  if (!zem::bench::read_recording(in, "fuzz", rec, error)) {
    if (error.rfind("fuzz:", 0) != 0 || !rec.frames.empty()) std::abort();
    return 0;
  }
  if (rec.program.empty() || rec.frame_hz < 1) std::abort();
  zem::Cell cells[zem::kScreenCells];
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    const zem::bench::Frame& f = rec.frames[i];
    if (f.first != last || f.first + std::uint64_t{f.count} > rec.changes.size()) std::abort();
    last = f.first + std::uint64_t{f.count};
    zem::bench::apply_frame(rec, i, cells);
  }
  if (last != rec.changes.size()) std::abort();
  return 0;
}
