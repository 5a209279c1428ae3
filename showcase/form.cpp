// The showcase's customer form and its colour help window. The form switches
// ALT and F1 back on, which the slide show switched off, so that the viewer
// can try them here.
#include <zem/zem.h>

#include "showcase.h"

using namespace zem;

void customer_form() {
  char name[45] = {};
  char street[31] = {};
  char city[31] = {};
  char phone1[4] = {};
  char phone2[4] = {};
  char phone3[5] = {};
  char comment[31] = {};
  char month[3] = {};
  char day[3] = {};
  char year[3] = {};
  char check[7] = {};
  char amount[15] = {};
  char key_prompt[] = "  ";

  scopy("Maria Louise Hendricks", name);
  scopy("4830 North Willow Lane", street);
  scopy("Marlow, KS    67012", city);
  scopy("316", phone1);
  scopy("275", phone2);
  scopy("9048", phone3);
  scopy("Place any comment here", comment);
  scopy("3", month);
  scopy("24", day);
  scopy("89", year);
  scopy("34512", check);

  set(NO_ALT, 0);
  set(NO_HELP, 0);
  // Usually entered straight from the full-screen slide show.
  clear_work_area();
  status_alt();

  vf_at(15, 22);
  vf_puts("(   )    -");
  vf_at(19, 22);
  vf_puts("  -  -  ");
  vf_at(4, 3);
  vf_puts("Note: ");
  vf_line("At any time while entering, you can press: ALT for options.", 1, 9);
  vf_line("If you do not want to select, press ESC just like in Quick C.", 1, 9);
  vf_line("Use UP and DOWN ARROWS to move cursor, '*' to remove data.", 1, 9);
  vf_line("F2 returns to demo,  ALT X exits to DOS.  ", 1, 9);

  form_begin();
  for (;;) {
    if (field_is(1)) form_text(9, 9, "Enter name: ", name, 44, -1, 0);
    if (field_is(2)) form_text(11, 12, " street: ", street, 30, -1, 0);
    if (field_is(3)) form_text(13, 12, "   city: ", city, 30, -1, 0);
    if (field_is(4)) form_int(15, 12, "  phone: ", phone1, 3, 100, 999, 15, 23);
    if (field_is(5)) form_int(15, 12, "  phone: ", phone2, 3, 100, 999, 15, 28);
    if (field_is(6)) form_int(15, 12, "  phone: ", phone3, 4, 1000, 9999, 15, 32);
    if (field_is(7)) form_text(17, 12, "comment: ", comment, 30, 17, 22);
    if (field_is(8)) form_int(19, 12, "   date: ", month, 2, 1, 12, 19, 22);
    if (field_is(9)) form_int(19, 12, "   date: ", day, 2, 1, 31, 19, 25);
    if (field_is(10)) form_int(19, 12, "   date: ", year, 2, 0, 99, 19, 28);
    if (field_is(11)) form_long(21, 12, " check#: ", check, 6, 100L, 999998L, 21, 23);
    if (field_is(12)) form_amount(23, 12, " amount:", amount, 23, 22);
    if (field_is(13)) {
      form_text(23, 50, "Press any key ", key_prompt, 1, -1, 0);
      vf_at(23, 50);  // the prompt and its answer go again
      vf_blanks(22);
    }
    form_next(1);
  }
}

// Called by the key monitor, which saves the screen and the colour before
// and puts both back after.
void color_help() {
  set_color(WHITE ONBROWN);
  vf_box(7, 28, 46, 10);
  vf_at(8, 30);
  vf_line("You can make help windows.", 2, 30);
  vf_line("Setting color is easy:", -1);
  vf_line("ex:  'set_color(WHITE ONBROWN);'", -1);
  vf_line("     'set_color(WHITE ONBROWN); bright();'", -1);
  set_color(WHITE ONBROWN);
  bright();
  vf_puts_cursor("Now, press any key. ");
  // Read past the key monitor, so it selects nothing; both halves of a key
  // without a character are taken.
  if (console().dos_read_key() == 0) console().dos_read_key();
}
