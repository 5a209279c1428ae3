// A tiny zem program for the headless run from the environment: echoes the
// keys it reads until 'q', which ends it with status 3 ('r' returns 4 from
// main, 'e' calls the C library's exit with 5).
#include <zem/zem.h>

#include <cstdlib>

using namespace zem;

int main() {
  zem_initalize();
  set_color(YELLOW ONBLUE);
  vf_box(3, 5, 20, 1);
  vf_puts("keys: ");
  for (;;) {
    int k = console().dos_read_key();
    if (k == 'r') return 4;
    if (k == 'e') std::exit(5);
    if (k == 'q') {
      vf_puts_cursor(" bye");
      console().exit(3);
    }
    vf_putc(k);
  }
}
