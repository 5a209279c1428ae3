/* A C application that keeps the short names for itself: with
 * ZEM_NO_SHORT_NAMES zem/zem.h declares zem_get, zem_option and the rest
 * only, so this file's own get, option and delay are plain C functions of
 * its own, called beside zem's. */
#define ZEM_NO_SHORT_NAMES
#include "c/prefixed.h"

#include <zem/zem.h>

static int get(int key) { return key * 2; }
static const char* option(void) { return "own option"; }
static int delay_calls = 0;
static void delay(int n) { delay_calls += n; }

static void p_form(void) {
  char name[11] = "";
  delay(3);
  zem_vf_at(5, 5);
  zem_vf_puts(option());
  zem_vf_at(6, 5);
  zem_vf_putnum(get(21) + delay_calls);
  zem_form_begin();
  for (;;) {
    if (zem_field_is(1)) zem_form_text(8, 5, "Name:", name, 10);
    zem_form_next(1);
  }
}

void p_setup(void) {
  zem_group("Own");
  zem_option("Form", 99);
  zem_funct(p_form);
  zem_set(NO_BEEP, zem_get(NO_BEEP));
}
