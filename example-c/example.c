/* The example program in C: two option groups, an F1 help window and a
 * customer form. Every option but the first is declared without a
 * function, so picking it shows the library's "not yet assigned" screen.
 *
 * An option switch leaves customer_form from inside any of its key waits
 * (the fields wait for keys): its frame is abandoned as it stands. So it
 * keeps its values in arrays on the stack and holds nothing that would
 * need giving back. */
#include "example.h"

#include <zem/zem.h>

static Cell help_screen[kScreenCells]; /* the screen under the help window */

/* The lines of each pull-down read as a sentence about the option engine. */
void zem_setup(void) {
  group("Update");
  option("Update customer file");
  funct(customer_form);
  option("Type the");
  option("Description to");
  option("Your options here.", 99);
  option("Each group can");
  option("have as many ");
  option("Options as you need.");
  group("Other");
  option("These options have no");
  option("functions assigned to them.");
  help(sample_help);
}

void sample_help(void) {
  vf_save(help_screen);
  set_color(RED ONBLUE);
  vf_box(6, 11, 64, 14);
  vf_at(8, 14);
  vf_line("F1 is reserved for help.", 2, 14);
  vf_line("You can set up a function and call it by using the F1 key.", -1);
  vf_line("ZEM will use whatever function you assign in zem_setup().", -1);
  vf_line("In this example, zem_setup assigns sample_help() as follows:", -1);
  vf_line("      'help(sample_help);'", 3, 14);
  vf_puts_cursor(any_key_text());
  /* Any key closes the window; it is read past the key monitor, so it
   * selects nothing. A key without a character comes as 0 and its scan
   * code: both halves are taken. */
  if (zem_getch() == 0) zem_getch();
  normal();
  vf_restore(help_screen);
}

void customer_form(void) {
  char name[45] = {0};
  char street[31] = {0};
  char city[31] = {0};
  char phone1[4] = {0};
  char phone2[4] = {0};
  char phone3[5] = {0};
  char comment[31] = {0};
  char month[3] = {0};
  char day[3] = {0};
  char year[3] = {0};
  char check[7] = {0};
  char amount[15] = {0};
  char key_prompt[] = "  ";

  scopy("Maria Louise Hendricks", name);
  scopy("4830 North Willow Lane", street);
  scopy("Marlow, KS    67012", city);
  scopy("316", phone1);
  scopy("482", phone2);
  scopy("5071", phone3);
  scopy("Place any comment here", comment);
  scopy("11", month);
  scopy("24", day);
  scopy("88", year);
  scopy("34512", check);

  vf_at(15, 22);
  vf_puts("(   )    -");
  vf_at(19, 22);
  vf_puts("  -  -  ");
  vf_at(4, 3);
  vf_puts("Note: ");
  vf_line("At any time while entering, you can press: ALT to change options.", 1, 9);
  vf_line("UP-DOWN ARROWS to backup, '*' to remove data.", -1);
  vf_line("Plus any assigned function keys F1-F9, or ALT X to exit.", -1);
  vf_line("SPACE BAR is same as RETURN if first character entered.", -1);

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
      form_text(23, 50, "Press any key ", key_prompt, 1);
      vf_at(23, 50); /* the prompt and its answer go again */
      vf_blanks(22);
    }
    form_next(1);
  }
}
