// A library that only the test's own folder holds, as a planted one would be.
extern "C" __declspec(dllexport) int vardexLibraryProbe() { return 42; }
