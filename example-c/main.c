/* The example program's entry point: start the library, declare the
 * options, run them. */
#include <zem/zem.h>

#include "example.h"

int main(void) {
  zem_initalize();
  zem_setup();
  option_loop();
}
