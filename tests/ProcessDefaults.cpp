// Linked into every test program: what each test process needs before main() runs, whatever starts it
// (ctest, an IDE, a shell).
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

} // namespace
