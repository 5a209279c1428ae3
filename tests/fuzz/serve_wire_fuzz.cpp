// libFuzzer target: any bytes as a frame and as a browser message. Nothing
// may crash or read outside memory; a refused message changes nothing; a
// frame encoded between two screens always makes the first look as the
// second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zem/console/serve/wire.h"

using namespace zem::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputBatch batch;
  if (decode_input(data, size, batch)) {
    if (batch.count == 0 || batch.count > size) std::abort();
  } else if (batch.count != 0) {
    std::abort();
  }

  static Screen s, before;
  before = s;
  if (!apply_frame(data, size, s) && std::memcmp(&before, &s, sizeof s) != 0) std::abort();

  // The same bytes as a message to a page, which keeps frames.
  static PageView view;
  static PageView was;
  was = view;
  if (!take_page_frame(data, size, view)) {
    if (std::memcmp(&was.screen, &view.screen, sizeof view.screen) != 0 ||
        std::memcmp(was.saved, view.saved, sizeof view.saved) != 0 ||
        was.kept_count != view.kept_count)
      std::abort();
    for (int k = 0; k < view.kept_count; ++k)
      if (was.kept[k] != view.kept[k]) std::abort();
  }

  // The input read as changes to the screen: the encoding must carry them.
  Screen after = s;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    int at = (data[i] | data[i + 1] << 8) % kCells;
    after.cells[at] = static_cast<std::uint16_t>(data[i + 2] * 0x0101u);
  }
  if (size > 0) after.cursor_row = data[0];
  std::string msg;
  encode_frame(s, after, msg);
  Screen page = s;
  if (msg.size() > kMaxScreenMessage ||
      !apply_frame(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size(), page) ||
      page.cursor_row != after.cursor_row)
    std::abort();
  for (int i = 0; i < kCells; ++i)
    if (!alike(page.cells[i], after.cells[i], after.mode)) std::abort();
  return 0;
}
