/* Does not compile: ./vorn try shows the compiler's message and boots nothing. */
int main(void) { return no_such_name; }
