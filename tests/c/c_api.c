/* An application written in C against zem/zem.h, with the spellings only C
 * has: the macros that fill in the arguments C++ gives by default. Its
 * functions are run headless by c_api_test.cpp. */
#include "c_api.h"

#include <zem/zem.h>

static char name[31];
static char number[4];

/* The README's key example, as written there. */
#include "readme_keys.inc"
#include "readme_mouse.inc"

/* Option 1: a form whose fields wait for keys; an option switch leaves it
 * from inside a field, unwinding this C frame. */
static void c_form(void) {
  scopy("Ann", name);
  form_begin();
  for (;;) {
    if (field_is(1)) form_text(5, 5, "Name: ", name, 30);
    if (field_is(2)) form_int(7, 5, "Number: ", number, 3, 1, 999);
    if (field_is(3)) form_int(9, 5, "Again: ", number, 3, 1, 999, 9, 20);
    form_next(1);
  }
}

/* Option 2: colours by juxtaposition; window lines with the column given,
 * remembered and left out. */
static void c_colours(void) {
  c_switched = current_option();
  vf_at(12, 10);
  set_color(WHITE ONBROWN);
  vf_line("brown", 1, 10);
  vf_line("below", -1);
  vf_line("x", 1); /* column 0: the cell before column 1 of the next row */
  vf_puts("y");
  normal();
  wait_key();
}

/* Option 4: the key test and the read past the key monitor: an arrow comes
 * as 0 and its scan code; F3 here starts no option. */
static void c_raw_keys(void) {
  int first, second;
  while (!zem_kbhit()) {
  }
  first = zem_getch();
  second = zem_getch();
  vf_at(14, 10);
  vf_putnum(first);
  vf_space();
  vf_putnum(second);
  vf_space();
  vf_putnum(zem_getch());
  vf_space();
  vf_putnum(zem_getch());
  wait_key();
}

int c_switched;

void c_setup(void) {
  group("Cee");
  option("Form   F2");
  funct(c_form);
  default_opt();
  option("Colours  F3", 99);
  funct(c_colours);
  option("Pick a row  F4");
  funct(pick_row);
  option("Raw keys  F5");
  funct(c_raw_keys);
  group("More");
  option("Mer'g'e");
  option("Stars  F6");
  funct(stars);
}
