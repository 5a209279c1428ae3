// The showcase program: a self-running tour of zem.
#pragma once

// ==== Start-up and menus ================================================
// Declares the four groups and 34 options; F1 help stays off until the
// customer form runs.
void zem_setup();
// What main does between the set-up and the dispatcher: the animated title,
// the stored-key menu tour, the ruler, and the keyboard emptied.
void title_and_tour();
// Writes text one character at a time from row, col, a delay of speed
// after each.
void typewriter(const char* text, int row, int col, int speed);
// "ZEM for Quick C and Turbo C programmers." typed on row 15.
void title_line();
// The distribution notice typed on row 17.
void notice_line();
// Lowers KEY_DELAY by n, to no less than 0.
void speed_up(int n);

// ==== Slides ============================================================
// Option 1: the title screen, then the twelve slides for ever. Never
// returns; left only by an option switch or ALT X.
void slide_show();
// Plays one slide window of n rows of 19 characters over the background.
void roll_slide(const char* text, int n);
// Any key waiting stops the show until the next key; both pass the key
// monitor, so function keys and ALT X work.
void key_pause();
// One 22-row by 55-column rectangle of the character c, k rows down and k
// columns right; corners bright.
void border_walk(int k, int c);
// The black-on-red banner box with its texts, top-left corner at row, col.
void banner(int row, int col);
// Types two lines of equal length at rows row and row + 1 from column 6,
// bright and then again in blue.
void fade_pair(const char* first, const char* second, int row);
// Waits n - 1 times delay(233); n is at least 1.
void pause(int n);
// Top row of the last slide window: 5 to 12, on from pass to pass.
extern int slide_row;

// ==== Customer form and help ============================================
// The customer form: switches ALT and F1 on and edits thirteen fields for
// ever; left only by an option switch or ALT X.
void customer_form();
// F1 help of the form: a white-on-brown window about colours until any key.
void color_help();
