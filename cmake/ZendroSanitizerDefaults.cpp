// Default AddressSanitizer/LeakSanitizer options of the sanitizer build, linked into every
// program it builds (options given in ASAN_OPTIONS still take precedence).
//
// intercept_tls_get_addr=0: clang 14's LeakSanitizer records each thread-local block that a
// loaded library's __tls_get_addr hands out, and guesses its extent: a block that starts 16
// bytes into a page it takes for an old glibc layout and reads a {start, size} header in front
// of it. Under AddressSanitizer those 16 bytes are the allocator's own chunk header, so the
// recorded range is garbage, and the leak check at exit crashes scanning it ("Tracer caught
// signal 11"). glibc allocates a loaded library's thread-local block with plain malloc, so
// where it lands depends on every small allocation made before it, such as the length of a
// path: a plug-in with one thread-local byte (JUCE's VST3 wrapper has one) loaded by the test
// host crashed at exit on one machine's layout and not on another's. Without the interception
// LeakSanitizer still scans those blocks: they are heap blocks that the dynamic linker allocated,
// which it always treats as live and scans for pointers; leak detection stays as it was.

extern "C" __attribute__ ((visibility ("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
