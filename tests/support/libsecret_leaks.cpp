// Compiled into the tests that reach the Secret Service. libsecret's search leaks the few bytes of
// an item proxy's construction parameters inside GIO (not ours to free); the sanitizer build would
// otherwise fail every such test at exit. Only allocations whose stack passes through libsecret are
// excused.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libsecret-1.so\n";
}
