// The example program: the smallest complete zem application.
#pragma once

// Declares the two option groups and the help function.
void zem_setup();
// F1 help: a red-on-blue window over the screen until any key is pressed.
void sample_help();
// Option 1: the customer data-entry form; left only by an option switch.
void customer_form();
