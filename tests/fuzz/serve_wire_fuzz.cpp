// libFuzzer target: any bytes as a frame and as a browser message. Nothing
// may crash or read outside memory; a refused message changes nothing; a
// frame encoded between two screens always makes the first look as the
// second. The same bytes as a message through the page's packed stream
// come out whole, and as a packed stream of their own are read or refused,
// never past its window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

  // Packed and unpacked by one session's pair of ends, message after
  // message; and read as packed bytes by a page of its own.
  static Packer packer;
  static Unpacker unpacker;
  std::string packed, unpacked;
  if (size >= 1 && size <= kMaxPackedMessage) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    packer.pack(in, packed);
    if (!unpacker.unpack(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(),
                         unpacked) ||
        unpacked != in)
      std::abort();
  }
  static auto reader = std::make_unique<Unpacker>();
  if (!reader->unpack(data, size, unpacked)) reader = std::make_unique<Unpacker>();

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
