// Compiled into the tests that reach the Secret Service. libsecret's search leaks a few bytes of an
// item proxy's construction parameters inside GIO (not ours to free), and the sanitizer build would
// otherwise fail every such test at exit. The sanitizer's fast unwinder cannot walk through GLib, so
// such a leak's stack ends in g_malloc0: allocations made by GLib are excused, which in these tests
// means those of libsecret and its D-Bus connection (our own code allocates nothing through GLib).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libgio-2.0.so\nleak:libsecret-1.so\n";
}
