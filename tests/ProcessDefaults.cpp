// Linked into every test program: what each test process needs before main() runs, whatever starts it
// (ctest, an IDE, a shell).
#include <openssl/crypto.h>

#include <cstdlib>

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

} // namespace
