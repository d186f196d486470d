// The main() of the widget tests: the same as the others', with a QApplication. Chosen here
// rather than by a compile definition of the library, which would keep the widget tests
// from sharing its precompiled header.
#define VANTRELLE_TEST_GUI
#include "test_main.cpp"
