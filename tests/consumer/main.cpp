// An application's own headless test: draw, type, check the screen.
#include <zem/screen/headless.h>
#include <zem/zem.h>

#include <cstdio>

using namespace zem;

int main() {
  HeadlessConsole con;
  con.wait_ms(1).type("ok");
  RunResult r = con.run([] {
    zem_initalize();
    set_color(WHITE ONBROWN);
    vf_box(5, 10, 20, 3);
    vf_puts("typed: ");
    for (int i = 0; i < 2; ++i) {
      console().dos_read_key();
    }
    vf_puts("done");
    for (;;) console().dos_read_key();  // the script ends here
  });
  // The library linked is the one the installed headers describe.
  static_assert(ZEM_VERSION >= 10200, "zem/version.h gives the version");
  bool good = zem_version() == ZEM_VERSION && !r.exited && con.char_at(5, 10) == 0xDA &&
              con.attr_at(5, 10) == 0x67 && con.row_text(6).substr(10, 11) == "typed: done";
  std::printf("consumer: %s\n", good ? "ok" : "FAILED");
  return good ? 0 : 1;
}
