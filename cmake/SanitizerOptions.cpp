// The sanitizers' options of a sanitized program, compiled into it: listing
// its tests and running them, by ctest, a script or another of our programs,
// all use the same ones. Options in the environment still add to these.
//
// A fault of ours stops the program at once. Leaks are looked for where only
// our own code is sanitized and no window system is loaded. Where the whole
// tree is sanitized, Qt and the system libraries keep some memory until exit
// on purpose, and those reports are not about our code.

extern "C" const char* __asan_default_options();
extern "C" const char* __ubsan_default_options();

extern "C" const char* __asan_default_options()
{
#ifdef BRIMWELL_SANITIZED_TREE
    return "abort_on_error=1:detect_leaks=0";
#else
    return "abort_on_error=1";
#endif
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
