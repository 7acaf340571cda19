#include "vorlen/nimo/NimoPendingAcks.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <boost/system/system_error.hpp>

#include <string>

namespace vorlen::nimo {

std::shared_ptr<NimoPendingAcks> NimoPendingAcks::create(Runtime& runtime)
{
    return std::shared_ptr<NimoPendingAcks>(new NimoPendingAcks(runtime));
}

NimoPendingAcks::~NimoPendingAcks()
{
    // Wakes the waits now instead of at their time-out; they find the table gone and call nobody.
    for (const auto& response : pending_.takeAll())
        response->reject(response->cancelledError());
}

void NimoPendingAcks::add(int cmd, int key, OnResult onResult)
{
    const int request = requestKey(cmd, key);
    auto response = Table::Response::make("NIMO acknowledgement " + std::to_string(cmd) + "/" + std::to_string(key));
    if (const auto superseded = pending_.add(request, response))
        superseded->resolve(false);
    runtime_->spawn(await(weak_from_this(), request, std::move(response), std::move(onResult)), "NIMO acknowledgement");
}

awaitable<void> NimoPendingAcks::await(std::weak_ptr<NimoPendingAcks> weak, int request,
                                       std::shared_ptr<Table::Response> response, OnResult onResult)
{
    bool success = false;
    try {
        success = co_await response->wait(ACK_TIMEOUT);
    } catch (const BluetoothSdkError&) {
        // Timed out, or the table was destroyed.
    } catch (const boost::system::system_error&) {
        co_return; // the loop is going away
    }
    const auto self = weak.lock();
    if (!self)
        co_return;
    // Only its own entry: a newer request under the same pair keeps waiting.
    self->pending_.removeOwn(request, response);
    if (onResult)
        onResult(success);
}

bool NimoPendingAcks::resolve(int cmd, int key, bool success)
{
    const auto response = pending_.take(requestKey(cmd, key));
    if (!response)
        return false;
    response->resolve(success);
    return true;
}

void NimoPendingAcks::failAll()
{
    for (const auto& response : pending_.takeAll())
        response->resolve(false);
}

} // namespace vorlen::nimo
