// The simulated camera glasses' stream encoder, run as a process of its own beside the app, as the glasses' own
// encoder runs on the glasses: publishes a test picture and tone to the WHIP address until standard input closes.
#include "whip/WhipTestPublisher.hpp"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s http://HOST:PORT/PATH\n", argv[0]);
        return 2;
    }
    return vorlen::example::runWhipTestPublisher(argv[1], STDIN_FILENO);
}
