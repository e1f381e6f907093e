/* Sorting and searching arrays. qsort is a heap sort: no recursion and no
 * memory beyond the array, O(n log n) comparisons in every case; it is not
 * stable. */
#include <stdlib.h>

typedef int (*compare_fn)(const void*, const void*);

static void swap(char* a, char* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

/* Moves element `root` down the heap of the first `count` elements until
 * neither child is greater. */
static void sift_down(char* base, size_t root, size_t count, size_t size, compare_fn cmp) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) {
            return;
        }
        if (child + 1 < count && cmp(base + child * size, base + (child + 1) * size) < 0) {
            ++child;
        }
        if (cmp(base + root * size, base + child * size) >= 0) {
            return;
        }
        swap(base + root * size, base + child * size, size);
        root = child;
    }
}

void qsort(void* base, size_t count, size_t size, compare_fn cmp) {
    char* b = (char*)base;
    if (count < 2 || size == 0) {
        return;
    }
    for (size_t i = count / 2; i > 0; --i) {
        sift_down(b, i - 1, count, size, cmp);
    }
    for (size_t end = count - 1; end > 0; --end) {
        swap(b, b + end * size, size);
        sift_down(b, 0, end, size, cmp);
    }
}

void* bsearch(const void* key, const void* base, size_t count, size_t size, compare_fn cmp) {
    const char* lo = (const char*)base;
    while (count > 0) {
        const char* mid = lo + (count / 2) * size;
        const int c = cmp(key, mid);
        if (c == 0) {
            return (void*)mid;
        }
        if (c > 0) {
            lo = mid + size;
            count -= count / 2 + 1;
        } else {
            count /= 2;
        }
    }
    return NULL;
}
