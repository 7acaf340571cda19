/*
 * Decides when the preview loads and what its message says, reaching player, timer and clock
 * through the hooks alone. show() loads at once; failures go through scheduleRetry(), whose
 * delayed work calls start() for the same address.
 */
#include "ui/stream/HlsPreviewRetry.hpp"

namespace vorlen::example {

HlsPreviewRetry::HlsPreviewRetry(Hooks hooks) : hooks_(std::move(hooks)) {}

std::string HlsPreviewRetry::withCacheBust(const std::string& url, std::int64_t millis)
{
    return url + (url.find('?') != std::string::npos ? "&" : "?") + "preview=" + std::to_string(millis);
}

void HlsPreviewRetry::show(const std::string& playlist)
{
    if (playlist == playlist_ && generation_ != 0)
        return;
    playlist_ = playlist;
    ++generation_;
    retryPending_ = false;
    message_ = waitingText;
    start();
}

void HlsPreviewRetry::start()
{
    if (hooks_.load)
        hooks_.load(withCacheBust(playlist_, hooks_.nowMillis ? hooks_.nowMillis() : 0));
}

void HlsPreviewRetry::playing()
{
    message_.clear();
}

void HlsPreviewRetry::loadFailed()
{
    scheduleRetry(waitingText);
}

void HlsPreviewRetry::errorOrStall()
{
    scheduleRetry(reconnectingText);
}

void HlsPreviewRetry::scheduleRetry(const std::string& reason)
{
    if (retryPending_)
        return;
    retryPending_ = true;
    message_ = reason.empty() ? waitingText : reason;
    // Copied into the work: a retry made at generation 1 finds 2 once show() took a new address,
    // and returns before it can clear the newer address's pending flag.
    auto generation = generation_;
    if (hooks_.schedule)
        hooks_.schedule(retryDelay, [this, generation] {
            if (generation != generation_)
                return;
            retryPending_ = false;
            start();
        });
}

} // namespace vorlen::example
