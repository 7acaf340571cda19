// Linked into every test program: what each test process needs before main() runs, whatever starts it
// (ctest, an IDE, a shell).
#include <openssl/crypto.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLEN_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORLEN_LEAK_CHECKED 1
#endif
#ifdef VORLEN_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

// Sanitizer options that the environment can still override. A coroutine that writes to a frame its caller has left
// must fail, not pass by chance.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:detect_stack_use_after_return=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

namespace {

// A test that installs no Bluetooth backend never reaches the host's real adapter.
const bool simulatedBluetooth = [] {
    ::setenv("VORLEN_BLUETOOTH", "simulated", 0);
    return true;
}();

// OpenSSL's own exit handler frees its global state and deletes its thread-local keys while threads of the media
// library may still be ending (GLib's pool threads, the ICE agent's thread of a pipeline torn down just before): such a
// thread then loses its error state and random generators, which LeakSanitizer reports. OpenSSL allows its cleanup
// only once no other thread uses it, so a test process leaves its state to the end of the process instead. This is
// the first initialisation of the process: the option only takes effect there.
const bool openSslKeptToTheEnd = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return true;
}();

#ifdef VORLEN_LEAK_CHECKED
// Left out of the leak check: what the shared libraries make for themselves while they load (glibc runs the
// program's preinit functions, then each library's constructors, then the program's own). GLib's quark table starts
// there with a block that GLib abandons on purpose once GStreamer grows the table. No suppression can name that block:
// GLib keeps no frame pointers, so its stack ends at g_malloc, as does the stack of a leak of this project's own
// through g_strdup, which is still reported. The kit's own libraries, shared in the sanitized test builds, run their
// static initialisers in this window too; what those make lives for the whole process, and everything the kit does
// after start-up is checked.
void leaveLibraryLoadingOut(int, char**, char**)
{
    __lsan_disable();
}
using PreinitFunction = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const PreinitFunction beforeLibrariesLoad = &leaveLibraryLoadingOut;
[[gnu::constructor(101)]] void checkOnceLibrariesHaveLoaded()
{
    __lsan_enable();
}
#endif

} // namespace
