// libFuzzer target: terminal input of any kind through the decoder and the
// PC keyboard, with the time, the polls and the key reads interleaved as the
// input says. Nothing may crash, read outside memory, overflow, or hang, and
// the decoder must always come back to rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zem/console/terminal/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zem::PcKeyboard pc;
  zem::TerminalKeys kb(pc);
  kb.set_exact_modifiers(data[0] & 1);
  kb.decoder().set_replies(data[0] & 2);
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
        kb.tick(t);
        pc.settle(t);
        break;
      case 2:
        pc.shift_flags(t);
        kb.take_signal();
        break;
      default:
        if (pc.key_available(t)) pc.read_key(t);
        break;
    }
  }
  // Long after, everything pending has been decided and can be read out.
  // (Keys beyond the buffer come in as it empties, so time goes on while
  // it is read out.)
  for (int n = 0; n < 10'000; ++n) {
    t += 10'000'000'000;
    kb.tick(t);
    pc.shift_flags(t);  // as a key wait polls: an Alt+key's ALT is seen first
    if (!pc.key_available(t)) {
      if (pc.drained()) break;
      continue;
    }
    pc.read_key(t);
  }
  t += 10'000'000'000;
  kb.tick(t);
  pc.settle(t);
  if (!kb.decoder().idle()) std::abort();
  if (!pc.drained() && !pc.keys_waiting()) std::abort();  // something typed never took effect
  return 0;
}
