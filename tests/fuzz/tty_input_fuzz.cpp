// libFuzzer target: terminal input of any kind through the decoder and the
// keyboard, with the time, the polls and the key reads interleaved as the
// input says. Nothing may crash, read outside memory, overflow, or hang, and
// the decoder must always come back to rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zem/screen/tty_keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zem::TtyKeyboard kb;
  kb.set_exact_modifiers(data[0] & 1);
  std::uint64_t t = 1'000'000'000;
  std::size_t i = 1;
  while (i < size) {
    std::uint8_t op = data[i++];
    switch (op & 3) {
      case 0: {  // a read of up to 16 bytes from the terminal
        std::size_t n = (op >> 2) & 15;
        if (n > size - i) n = size - i;
        kb.input(data + i, n, t);
        i += n;
        break;
      }
      case 1:  // time passes
        t += static_cast<std::uint64_t>(op >> 2) * 3'000'000;
        kb.process(t);
        break;
      case 2:
        kb.shift_flags(t);
        kb.take_signal();
        break;
      default:
        if (kb.key_available(t)) kb.read_key(t);
        break;
    }
  }
  // Long after, everything pending has been decided and can be read out.
  // (Bytes held back while the buffer was full are decoded as it empties,
  // so time goes on while it is read out.)
  for (int n = 0; n < 10'000; ++n) {
    t += 10'000'000'000;
    kb.process(t);
    kb.shift_flags(t);  // as a key wait polls: an Alt+key's ALT is seen first
    if (!kb.key_available(t)) break;
    kb.read_key(t);
  }
  t += 10'000'000'000;
  kb.process(t);
  if (!kb.decoder().idle() && kb.input_room() == zem::TtyKeyboard::kPendingBytes) std::abort();
  return 0;
}
