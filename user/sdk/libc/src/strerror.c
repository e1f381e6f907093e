/* The texts of the error numbers (errno.h), worded as on Linux so that a
 * program's messages read the same on both systems. */
#include <errno.h>
#include <string.h>

struct error_text {
    int number;
    const char* text;
};

static const struct error_text error_texts[] = {
    {0, "Success"},
    {ENOENT, "No such file or directory"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EFAULT, "Bad address"},
    {EINVAL, "Invalid argument"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {ENOSYS, "Function not implemented"},
};

/* A number without a text is named in this buffer, which the next such call
 * overwrites: "Unknown error " and at most 11 characters of an int. */
static char unknown[sizeof "Unknown error " + 11];

char* strerror(int number) {
    for (size_t i = 0; i < sizeof error_texts / sizeof error_texts[0]; ++i) {
        if (error_texts[i].number == number) {
            return (char*)error_texts[i].text;
        }
    }
    static const char prefix[] = "Unknown error ";
    char* p = unknown;
    for (const char* q = prefix; *q != 0; ++q) {
        *p++ = *q;
    }
    /* Digits of the magnitude, as unsigned so that INT_MIN has one. */
    unsigned magnitude = (unsigned)number;
    if (number < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) {
        *p++ = digits[--n];
    }
    *p = 0;
    return unknown;
}
