/* The example program in C: the smallest complete zem application. */
#ifndef EXAMPLE_H
#define EXAMPLE_H

/* Declares the two option groups and the help function. */
void zem_setup(void);
/* F1 help: a red-on-blue window over the screen until any key is pressed. */
void sample_help(void);
/* Option 1: the customer data-entry form; left only by an option switch. */
void customer_form(void);

#endif
