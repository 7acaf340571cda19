/*
 * Makes random UUID text with Boost. The lock covers just the shared generator; formatting works
 * on local data, and the upper-casing is needed because Boost writes the hexadecimal digits in
 * lower case.
 */
#include "vorlen/utils/RandomUuid.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace vorlen {

std::string randomUuidString()
{
    // The generator keeps state; one guarded instance serves every thread.
    static std::mutex mutex;
    static boost::uuids::random_generator generator;
    boost::uuids::uuid id;
    {
        std::lock_guard lock(mutex);
        id = generator();
    }
    auto text = boost::uuids::to_string(id);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace vorlen
