#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vorlen::testing {

// A small SRT listener on 127.0.0.1, on its own thread, as the SRT handshake lays one down: it answers an induction
// request with `inductionAnswer` (1: an HSv5 induction response with its cookie; from 1000 on, a rejection) and a
// conclusion request that carries that cookie back with `conclusionAnswer` (0xFFFFFFFF: its conclusion; from 1000 on,
// a rejection). Either unset: silent at that step. A conclusion with another cookie is dropped.
class FakeSrtListener {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::uint32_t cookie = 0xC00C1E;
    static constexpr std::uint32_t induction = 1;
    static constexpr std::uint32_t conclusion = 0xFFFFFFFF;

    FakeSrtListener(std::optional<std::uint32_t> inductionAnswer, std::optional<std::uint32_t> conclusionAnswer)
        : inductionAnswer_(inductionAnswer), conclusionAnswer_(conclusionAnswer)
    {
        receive();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeSrtListener()
    {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }
    // The datagrams received so far, in order.
    std::vector<Bytes> received()
    {
        std::lock_guard guard(lock_);
        return received_;
    }
    // The first datagram received of handshake type `type`.
    std::optional<Bytes> firstOfType(std::uint32_t type)
    {
        for (auto& packet : received())
            if (packet.size() >= 64 && wordAt(packet, 36) == type)
                return packet;
        return std::nullopt;
    }

    static std::uint32_t wordAt(const Bytes& b, std::size_t at)
    {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    }
    static void putWord(Bytes& b, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }

private:
    void receive()
    {
        socket_.async_receive_from(boost::asio::buffer(buffer_), from_,
                                   [this](const boost::system::error_code& ec, std::size_t n) {
                                       if (ec)
                                           return;
                                       const Bytes packet(buffer_.begin(), buffer_.begin() + n);
                                       {
                                           std::lock_guard guard(lock_);
                                           received_.push_back(packet);
                                       }
                                       if (n >= 64 && packet[0] == 0x80 && packet[1] == 0x00)
                                           answer(packet);
                                       receive();
                                   });
    }
    void answer(const Bytes& request)
    {
        const auto type = wordAt(request, 36);
        std::optional<std::uint32_t> answerType;
        if (type == induction)
            answerType = inductionAnswer_;
        else if (type == conclusion && wordAt(request, 44) == cookie)
            answerType = conclusionAnswer_;
        if (!answerType)
            return;
        auto out = std::make_shared<Bytes>(64, 0);
        auto& a = *out;
        a[0] = 0x80;
        putWord(a, 12, wordAt(request, 40)); // to the caller's socket
        putWord(a, 16, 5);
        putWord(a, 20, type == induction ? 0x4A17 : 0); // the SRT magic in the induction response
        putWord(a, 24, wordAt(request, 24));
        putWord(a, 28, 1500);
        putWord(a, 32, 8192);
        putWord(a, 36, *answerType);
        putWord(a, 40, 0x1234);
        putWord(a, 44, type == induction ? cookie : 0);
        socket_.async_send_to(boost::asio::buffer(*out), from_,
                              [out](const boost::system::error_code&, std::size_t) {});
    }

    std::optional<std::uint32_t> inductionAnswer_;
    std::optional<std::uint32_t> conclusionAnswer_;
    boost::asio::io_context io_;
    boost::asio::ip::udp::socket socket_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
    boost::asio::ip::udp::endpoint from_;
    std::array<std::uint8_t, 1500> buffer_{};
    std::mutex lock_;
    std::vector<Bytes> received_;
    std::thread thread_;
};

} // namespace vorlen::testing
