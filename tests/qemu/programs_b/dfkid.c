/* tb-dfkid: started by tb-df with the direction flag set; says so. */
#include "tb.h"

int main(void) {
    vorn_puts("tb-dfkid: started by a caller with DF set\r\n");
    return 0;
}
