#pragma once

#include "peers/PeerBase.hpp"
#include "vorlen/ar99/Ar99Message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers {

// Simulated AR99 glasses: the advertisement record, the control, microphone and update services, and the
// control protocol from the glasses' side. Each message the phone writes is rebuilt from its chunks by the start
// marker and answered as the glasses do.
class Ar99Peer : public PeerBase {
public:
    struct Options {
        std::optional<std::string> localName = "AR99 Glasses";
        std::string projectName = "AR99";
        // Digits or raw bytes behind the two addresses; empty for none.
        Bytes serial = Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'};
        // Where the record starts: 2 behind the company identifier, or 0.
        std::size_t base = 2;
        // The control write characteristic offers writes without response.
        bool writeWithoutResponse = true;
        bool withOpus = true;
    };

    struct Received {
        ar99::Ar99MessageHeader header;
        Clock::time_point at;
    };

    Ar99Peer(sim::SimWorld& world, Options options);
    explicit Ar99Peer(sim::SimWorld& world) : Ar99Peer(world, Options{}) {}

    static Bytes manufacturerData(const Options& options);

    // Every control message the phone sent, in order; messages with a wrong magic are not among them.
    const std::vector<Received>& received() const { return received_; }
    std::vector<std::int64_t> commands() const;
    void clearReceived() { received_.clear(); }

    // What the glasses answer.
    std::int64_t batteryLevel = 80;
    bool charging = true;
    std::int64_t brightness = 50;
    bool minimalModeSuccess = true;
    bool answerBattery = true;

    // Messages the glasses send on their own.
    bool sendControl(std::int64_t function, std::int64_t cmd, const Bytes& payload, bool isResponse);
    bool sendControlBytes(const Bytes& bytes);
    bool sendOpus(const Bytes& bytes);

protected:
    std::vector<PeerReply> handleWrite(const sim::SimWrite& write) override;
    void linkChanged(bool connected) override;

private:
    std::vector<PeerReply> answer(const ar99::Ar99MessageHeader& request);
    PeerReply reply(std::int64_t function, std::int64_t cmd, const Bytes& payload);

    Bytes partial_;
    std::vector<Received> received_;
    ar99::Ar99SequenceCounter sequence_;
};

} // namespace vorlen::peers
