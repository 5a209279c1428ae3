// The showcase's start-up: the menu declarations, the animated title and
// the menu tour played from stored keys.
#include <zem/zem.h>

#include "showcase.h"

using namespace zem;

namespace {

// Typed on row 15 behind "ZEM ".
constexpr char kTitle[] = "for  Quick C and Turbo C programmers. ";
// Typed on row 17.
constexpr char kNotice[] = "zem is free to use: see the README file.";
static_assert(sizeof kNotice - 1 == 40, "the notice fills 40 columns");

// The tour: % ALT, ! RETURN, > RIGHT ARROW, @ ESC. Each string opens the
// bar, drops the first pull-down and walks it to the right; the playback
// gets faster from one string to the next.
struct TourStep {
  const char* keys;
  int speed_up;  // KEY_DELAY lowered by this much afterwards
};
constexpr TourStep kTour[] = {
    {"%!>>@", 50},          // played with KEY_DELAY 200
    {"%!>>>>>>@", 40},      // 150
    {"%!>>>>>>>>>>@", 40},  // 110
    {"%!>>>>>>>>>>@", 40},  // 70
    {"%!>>>>>>>>>>@", 40},  // 30
    {"%!>>>>>>>>>>@", 0},   // 0
    {"%!>>>>>>>>>>@", 0},   // 0
};

}  // namespace

void zem_setup() {
  group("File");
  option("Demo      F2");
  funct(slide_show);
  default_opt();
  option("Update customer ");
  help(color_help);
  set(NO_HELP, 1);
  funct(customer_form);
  option("Update file   F3");
  funct(customer_form);
  option("Merge");
  option("Copy");
  option("Copy and Mer'g'e   ", 99);
  option("Create file", 99);
  option("List");
  option("List 'P'artially", 99);
  option("Text search");
  option("Replace text");

  group("Enter");
  option("Master records  F4");
  funct(customer_form);
  option("Activity records  F5", 99);
  funct(customer_form);
  option("Enter data    F6");
  funct(customer_form);
  option("Update record  F7");
  funct(customer_form);
  option("Data record    F8", 99);
  funct(customer_form);
  option("Setup configuration");
  option("Color selections");

  group("Reports");
  option("Daily reports");
  option("Monthly");
  option("Annual", 99);
  option("Special 'R'eports");
  option("Activity 'J'ournals   ", 99);
  option("Send reports to asc file    ", 99);
  option("Print all reports");

  group("Other");
  option("Press the ALT key now");
  option("This is just an option description");
  option("It is stored in an array");
  option("And placed on the screen");
  option("For your user to use in selecting options");
  option("You may assign function names to these descriptions");
  option("which will be executed when you select the option");
  option("ZEM has over 30 arrays which it uses to maintain");
  option("control over option selection and execution.");
}

void title_and_tour() {
  vf_cls();
  title_line();
  notice_line();
  pause(4);
  set(KEY_DELAY, 200);
  option_bar();
  status_esc();
  for (const TourStep& step : kTour) {
    store_keys(step.keys);
    wait_key();
    if (step.speed_up != 0) speed_up(step.speed_up);
  }
  vf_ruler();
  // Keys typed during the title and the tour are dropped.
  while (console().dos_key_available()) console().dos_read_key();
}

void typewriter(const char* text, int row, int col, int speed) {
  delay(speed);
  for (int i = 0; text[i] != 0; ++i) {
    vf_at(row, col + i);
    vf_putc(static_cast<unsigned char>(text[i]));
    delay(-1);
  }
}

void title_line() {
  vf_at(15, 15);
  vf_puts_cursor("ZEM ");
  pause(9);
  bright();
  typewriter(kTitle, 15, 19, 27);
  normal();  // typed again over itself: the brightness runs off
  typewriter(kTitle, 15, 19, 27);
  vf_cursor(15, slen(kTitle) + 21);
  pause(9);
}

void notice_line() {
  vf_cursor(17, slen(kNotice) + 17);
  bright();
  typewriter(kNotice, 17, 15, 27);
  normal();
  typewriter(kNotice, 17, 15, 27);
}

void speed_up(int n) {
  int d = get(KEY_DELAY) - n;
  set(KEY_DELAY, d < 0 ? 0 : d);
}
