// bits/ctype_base.h: the classes of std::ctype<char>'s table. Debian's file
// takes them from glibc's ctype.h (_ISupper and friends); these are our own
// bits. Only <locale>'s facets use them, which are declared but not
// provided (there are no locales).
#ifndef VORN_CXX_CTYPE_BASE_H
#define VORN_CXX_CTYPE_BASE_H

namespace std {

struct ctype_base {
    typedef const int* __to_type;
    typedef unsigned short mask;
    static const mask upper = 1 << 0;
    static const mask lower = 1 << 1;
    static const mask alpha = 1 << 2;
    static const mask digit = 1 << 3;
    static const mask xdigit = 1 << 4;
    static const mask space = 1 << 5;
    static const mask print = 1 << 6;
    static const mask cntrl = 1 << 7;
    static const mask punct = 1 << 8;
    static const mask blank = 1 << 9;
    static const mask graph = alpha | digit | punct;
    static const mask alnum = alpha | digit;
};

} // namespace std

#endif
