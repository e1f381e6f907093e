/* There is no command processor: system(NULL) says so with 0, and a command
 * is not run (-1, errno ENOSYS). */
#include <errno.h>
#include <stdlib.h>

int system(const char* command) {
    if (command == NULL) {
        return 0;
    }
    errno = ENOSYS;
    return -1;
}
