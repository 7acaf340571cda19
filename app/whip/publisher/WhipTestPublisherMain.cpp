// The simulated camera glasses' stream encoder, run as a process of its own beside the app, as the glasses' own
// encoder runs on the glasses: publishes a test picture and tone to the WHIP address until standard input closes.
#include "whip/WhipTestPublisher.hpp"

#include <openssl/crypto.h>

#include <unistd.h>

#include <cstdio>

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
    return vorlen::example::runWhipTestPublisher(argv[1], STDIN_FILENO);
}
