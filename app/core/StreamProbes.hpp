#pragma once

#include "core/ExampleStorage.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vorlen::example {

// The local media server checks before a start and the preview readiness probes while a stream runs. An
// interface so that the view model's tests can script the answers.
class StreamProbes {
public:
    virtual ~StreamProbes() = default;
    // Throw ExampleActionError with the message to show when the address or the server is not usable.
    virtual awaitable<void> checkLocalRtmpServer(std::string rtmpUrl) = 0;
    virtual awaitable<void> checkLocalSrtServer(std::string srtUrl) = 0;
    virtual awaitable<void> checkLocalWebrtcServer(std::string whipUrl) = 0;
    // Never throws: every failure is "not ready".
    virtual awaitable<bool> streamPreviewIsReady(std::string streamUrl, ExampleStreamProtocol protocol) = 0;
};

// One GET of a preview address: any HTTP answer passes; a failure throws ExampleActionError with the setup
// message around the failure's description.
awaitable<void> checkHttpPreviewServer(std::string url, std::string (*setupMessage)(const std::string&));
// 200 with "#EXTM3U" in a UTF-8 body; no address, or any failure, is false.
awaitable<bool> hlsPreviewIsReady(std::optional<std::string> url);
// Any 2xx status; no address, or any failure, is false.
awaitable<bool> webPreviewIsReady(std::optional<std::string> url);

// The probes over plain HTTP GET: 3 s for the pre-start checks, 2 s for readiness, never from a cache.
std::shared_ptr<StreamProbes> makeHttpStreamProbes();

} // namespace vorlen::example
