// Records the example program's frames while its customer form is edited
// by the key script given with --keys (bench/example_session.keys).
#include <zem/zem.h>

#include "example/example.h"
#include "record.h"

int main(int argc, char** argv) {
  return zem::bench::record_main(
      argc, argv, "example",
      [] {
        zem::zem_initalize();
        zem_setup();
        zem::option_loop();
      },
      nullptr);
}
