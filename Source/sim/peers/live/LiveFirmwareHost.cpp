/*
 * Serves one made-up firmware release over a local HTTP server. The constructor builds the image
 * once; serve then picks the manifest or the image by the path of the request. The manifest is put
 * together for each request from the same members, so its size and hash match the bytes that are
 * sent.
 */
#include "vorlen/sim/peers/live/LiveFirmwareHost.hpp"

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>

namespace vorlen::peers {

namespace {

// A system image of 48 KiB: a header naming the version, then bytes that do not compress, so that its size and hash
// mean something.
std::string systemImage(const std::string& version)
{
    std::string image = "VORLEN-SIM-MTK-FULL " + version + "\n";
    // A fixed start makes the image, and so its hash, the same in every run for one version. It
    // must not be zero, as the shifts and XORs below would then give zero for ever.
    std::uint32_t x = 2463534242u;
    while (image.size() < 48 * 1024) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image.push_back(static_cast<char>(x & 0xff));
    }
    return image;
}

std::string pathOf(const std::string& target)
{
    // Without a "?" find gives npos, and substr takes the whole target.
    return target.substr(0, target.find('?'));
}

} // namespace

std::string sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so 0xa5 becomes "a5".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

// The image is built from the member newMtk_, since the parameter has been moved from by then;
// newMtk_ must stay declared before image_.
LiveFirmwareHost::LiveFirmwareHost(std::string currentBuild, std::string currentBes, std::string newMtk)
    : currentBuild_(std::move(currentBuild)), currentBes_(std::move(currentBes)), newMtk_(std::move(newMtk)),
      image_(systemImage(newMtk_)),
      server_([this](const std::string&, const std::string& target) { return serve(target); })
{
}

std::string LiveFirmwareHost::manifest() const
{
    nlohmann::json app = nlohmann::json::object();
    try {
        // stoll reads leading digits, so "7" gives 7; text that starts with none throws and leaves
        // the app entry empty.
        app["versionCode"] = std::stoll(currentBuild_);
    } catch (const std::exception&) {
        // A build that is no number: the manifest pins none, as it could not name it.
    }
    return nlohmann::json{
        {"apps", {{"com.vorlen.asg_client", app}}},
        {"mtk_full_ota",
         {{"end_firmware", newMtk_}, {"url", imageUrl()}, {"sha256", sha256Hex(image_)}, {"size", image_.size()}}},
        {"bes_firmware", {{"version", currentBes_}}}}
        .dump();
}

LoopbackHttpServer::Answer LiveFirmwareHost::serve(const std::string& target) const
{
    const auto path = pathOf(target);
    if (path == "/ota/manifest.json" || path == "/prod_live_version.json")
        return {200, "application/json", manifest()};
    if (path == "/ota/images/" + imageName())
        return {200, "application/zip", image_};
    return {404, "application/json", R"({"error":"not_found"})"};
}

} // namespace vorlen::peers
