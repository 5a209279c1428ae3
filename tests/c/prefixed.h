/* The C application of prefixed.c, seen from its C++ test. */
#ifndef PREFIXED_H
#define PREFIXED_H
#ifdef __cplusplus
extern "C" {
#endif

/* Declares the application's one option, a form. */
void p_setup(void);

#ifdef __cplusplus
}
#endif
#endif
