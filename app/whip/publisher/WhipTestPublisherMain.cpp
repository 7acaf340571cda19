// The simulated camera glasses' stream encoder, run as a process of its own beside the app, as the glasses' own
// encoder runs on the glasses: publishes a test picture and tone to the WHIP address until standard input closes.
#include "whip/WhipTestPublisher.hpp"

#include <openssl/crypto.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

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

namespace {

// Left out of a sanitized build's leak check, as in the test programs, for code outside this project only: what the
// shared libraries make for themselves while they load, before any code of this program runs. GLib abandons the first
// block of its quark table there on purpose once GStreamer grows the table.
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

} // namespace
#endif

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s http://HOST:PORT/PATH\n", argv[0]);
        return 2;
    }
    // The helper ends as soon as its session is deleted, while the media library's threads may still be ending;
    // OpenSSL's exit handler must not take their state from under them (it allows its cleanup only once no other
    // thread uses it), so OpenSSL's state stays to the end of the process.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // The starter reads how the publish went on standard output.
    return vorlen::example::runWhipTestPublisher(argv[1], STDIN_FILENO, [](std::optional<std::string> failure) {
        const auto line = vorlen::example::whipVerdictLine(failure);
        std::size_t written = 0;
        while (written < line.size()) {
            const auto n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
    });
}
