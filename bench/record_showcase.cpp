// Records the showcase's frames: from the start through the title, the
// menu tour and the slide show's title screen, and two full passes of the
// twelve slides. No key is typed.
#include <zem/zem.h>

#include "record.h"
#include "showcase/showcase.h"

int main(int argc, char** argv) {
  // Every slide moves slide_row on by one (5 to 12, round and round); the
  // run ends as the 25th slide begins, before it draws anything.
  constexpr int kSlides = 2 * 12;
  int changes = 0;
  int last_row = slide_row;
  auto two_passes = [&] {
    if (slide_row != last_row) {
      last_row = slide_row;
      ++changes;
    }
    return changes > kSlides;
  };
  return zem::bench::record_main(
      argc, argv, "showcase",
      [] {
        zem::zem_initalize();
        zem_setup();
        title_and_tour();
        zem::option_loop();
      },
      two_passes);
}
