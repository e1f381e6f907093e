/* A library whose code holds an absolute address (compiled without -fPIC in
 * the large code model): the linker puts a relocation into its text. */
extern int textrel_data;
int textrel_data = 1;

int textrel_read(void) { return textrel_data; }
