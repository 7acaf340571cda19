#include "vorlen/nimo/NimoFirmwareTarget.hpp"

#include "vorlen/platform/ReadWholeFile.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <iterator>
#include <mutex>

#ifndef VORLEN_NIMO_FIRMWARE_DIR
#define VORLEN_NIMO_FIRMWARE_DIR ""
#endif
#ifndef VORLEN_NIMO_FIRMWARE_SHA256
#define VORLEN_NIMO_FIRMWARE_SHA256 ""
#endif

namespace vorlen::nimo::NimoFirmwareTarget {

namespace {

std::mutex configMutex;
std::optional<Configuration>& current()
{
    static std::optional<Configuration> configuration;
    return configuration;
}

Configuration active()
{
    std::lock_guard lock(configMutex);
    return current() ? *current() : defaultConfiguration();
}

} // namespace

Configuration defaultConfiguration()
{
    Configuration c;
    if (const std::string kit = VORLEN_NIMO_FIRMWARE_DIR; !kit.empty())
        c.roots.emplace_back(kit);
    std::error_code error;
    if (const auto exe = std::filesystem::read_symlink("/proc/self/exe", error); !error)
        c.roots.push_back(exe.parent_path());
    c.sha256 = VORLEN_NIMO_FIRMWARE_SHA256;
    return c;
}

void configure(Configuration configuration)
{
    std::lock_guard lock(configMutex);
    current() = std::move(configuration);
}

void resetConfiguration()
{
    std::lock_guard lock(configMutex);
    current().reset();
}

std::optional<Bytes> load()
{
    const auto config = active();
    const std::string file = std::string(resourceName) + "." + std::string(resourceExtension);
    std::optional<Bytes> image;
    for (const auto& root : config.roots) {
        // A nested resource folder, when the root has one, holds the image; else the root itself.
        std::error_code error;
        const auto nested = root / std::string(resourceBundle);
        const auto folder = std::filesystem::is_directory(nested, error) ? nested : root;
        if ((image = readWholeFile(folder / file)))
            break;
    }
    if (!image) {
        Bridge::log("NIMO: bundled firmware unavailable");
        return std::nullopt;
    }
    if (config.sha256.empty() || hash(*image) != config.sha256) {
        Bridge::log("NIMO: bundled firmware hash mismatch");
        return std::nullopt;
    }
    return image;
}

std::string hash(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

bool isCurrent(const std::string& packed, const std::string& detail)
{
    if (packed != packedVersion)
        return false;
    if (detail.empty())
        return true;
    return detail.find("-" + std::string(buildTag) + "-") != std::string::npos;
}

} // namespace vorlen::nimo::NimoFirmwareTarget
