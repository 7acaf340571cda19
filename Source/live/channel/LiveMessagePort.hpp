#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>

namespace vorlen::live {

// The message channel as the other parts use it.
class LiveMessagePort {
public:
    // True when every frame of the message was queued.
    virtual bool sendJson(const nlohmann::json& message, bool wakeUp, bool requireAck, bool bridgeLogging) = 0;
    // With the bridge's log of the message.
    bool sendJson(const nlohmann::json& message, bool wakeUp, bool requireAck)
    {
        return sendJson(message, wakeUp, requireAck, true);
    }
    // A command dictionary for the glasses' BES chip, framed and queued without an awaited ACK.
    virtual bool sendRawQ417Command(const nlohmann::json& command, bool wakeUp) = 0;
    // Drops every queued write; the pending one keeps its wait.
    virtual void removeQueuedWrites() = 0;
    // One notified value or L2CAP frame from the glasses.
    virtual void processReceivedData(std::span<const std::uint8_t> data) = 0;
    virtual std::int64_t wireSessionGeneration() const = 0;

protected:
    ~LiveMessagePort() = default;
};

} // namespace vorlen::live
