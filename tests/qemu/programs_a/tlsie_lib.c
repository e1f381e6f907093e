/* libtlsie.so: a thread-local variable in the initial-exec model, which a
 * shared library reaches through an R_X86_64_TPOFF64 relocation. */
__attribute__((tls_model("initial-exec"))) __thread int tlsie_counter = 5;

int tlsie_next(void) { return ++tlsie_counter; }
