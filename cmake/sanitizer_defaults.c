/* Compiled into every program and test of a sanitized build (VANTRELLE_SANITIZE), so that a
 * program run by hand, from a script or under ctest reports the same way: the runtimes ask
 * these functions for their defaults, and *SAN_OPTIONS in the environment still override.
 *
 * The leak suppressions name third-party libraries only, each for memory it keeps for the
 * life of the process on purpose; a leak in the project's own code is never suppressed. */

const char* __asan_default_options(void);
const char* __ubsan_default_options(void);
const char* __lsan_default_options(void);
const char* __lsan_default_suppressions(void);

const char* __asan_default_options(void) {
    return "detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0";
}

const char* __ubsan_default_options(void) {
    return "print_stacktrace=1:halt_on_error=1";
}

const char* __lsan_default_options(void) {
    return "print_suppressions=0";
}

const char* __lsan_default_suppressions(void) {
    return
        /* Fontconfig's configuration and font cache, made once and freed only by FcFini(),
         * which Qt never calls. */
        "leak:libfontconfig\n"
        /* libdbus: the bus address and connection bookkeeping of a first connection attempt
         * (made by Qt's accessibility and tray support), kept whether a bus answers or not. */
        "leak:libdbus\n"
        /* GLib's type system and default main context (Qt's GLib event dispatcher), made
         * once per process by design. */
        "leak:libglib\n"
        /* Xlib and XCB: per-display caches and the locale database, freed only with a
         * display connection that Qt closes after the sanitizer's check has run. */
        "leak:libX11\n"
        "leak:libxcb\n";
}
