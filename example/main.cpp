// The example program's entry point: start the library, declare the
// options, run them.
#include <zem/zem.h>

#include "example.h"

using namespace zem;

int main() {
  zem_initalize();
  zem_setup();
  option_loop();
}
