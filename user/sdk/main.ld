/* Linked into every program with C++ sources. The start file calls main with
   C linkage, and so does a C++ main compiled by gcc; clang, compiling
   freestanding, treats main as an ordinary function and gives it a C++ name.
   Either C++ form then stands in for main. A program that defines main
   itself (in C, or declared extern "C" as vorn.h does) never uses this. */
PROVIDE(main = DEFINED(_Z4mainv) ? _Z4mainv : _Z4mainiPPc);
