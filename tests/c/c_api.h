/* The C application of c_api.c, seen from its C++ test. */
#ifndef C_API_H
#define C_API_H
#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C application's options. */
void c_setup(void);
/* The option c_colours found running, 0 before it runs. */
extern int c_switched;

#ifdef __cplusplus
}
#endif
#endif
