/* The smallest static program: the spawn benchmark's subject. */
int main(void) { return 0; }
