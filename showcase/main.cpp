// The showcase's entry point: start the library, declare the menu, play the
// title and the menu tour, then run the options; the slide show comes
// first.
#include <zem/zem.h>

#include "showcase.h"

using namespace zem;

int main() {
  zem_initalize();
  zem_setup();
  title_and_tour();
  option_loop();
}
