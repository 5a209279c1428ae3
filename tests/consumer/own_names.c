/* An application's own functions under the names of zem's functions, in a
 * file that does not include zem/zem.h. Linked with the C example, they
 * must neither clash with the library's (libzem.a) nor be called by it
 * (libzem.so): the example's screens stay the example's. */
int get(int key);
void set(int n, int v);
void delay(int n);
void init(void);
void help(void);
void option(void);

int get(int key) { return key == 1 ? 7 : 0; }
void set(int n, int v) { (void)n, (void)v; }
void delay(int n) { (void)n; }
void init(void) {}
void help(void) {}
void option(void) {}
