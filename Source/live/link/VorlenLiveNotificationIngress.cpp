/*
 * Hands out tokens for notified data and tells later whether the data still counts. begin() sets
 * the source and raises the epoch; a token passes current() while both still match.
 */
#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"

namespace vorlen::live {

std::optional<VorlenLiveNotificationIngress::Token>
VorlenLiveNotificationIngress::begin(const std::shared_ptr<const void>& source)
{
    ++epoch_;
    source_ = source;
    identity_ = source.get();
    if (!source)
        return std::nullopt;
    return Token{identity_, epoch_};
}

std::optional<VorlenLiveNotificationIngress::Token>
VorlenLiveNotificationIngress::captureIdentity(const void* identity) const
{
    if (!identity || !isCurrentSource(identity))
        return std::nullopt;
    return Token{identity_, epoch_};
}

bool VorlenLiveNotificationIngress::current(const Token& token) const
{
    // Beginning again with the same peripheral keeps its address, so the epoch is what fails a
    // token of epoch 1 in epoch 2.
    return isCurrentSource(token.source) && token.epoch == epoch_;
}

bool VorlenLiveNotificationIngress::isCurrentSource(const void* identity) const
{
    return identity_ != nullptr && identity == identity_ && !source_.expired();
}

} // namespace vorlen::live
