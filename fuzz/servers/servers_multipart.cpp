/*
 * Hands each fuzz input, whatever its size, unchanged to the multipart reader.
 */
#include "servers/ServerFuzzEntries.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::example::fuzz::readMultipart({data, size});
    return 0;
}
