/*
 * Connects an LE L2CAP socket without blocking and moves packets between it and the stream buffer.
 * open() waits for the connect to finish and hands the descriptor to adopt(), which builds the
 * channel and arms the first read. Each wait fires once: receive() arms the next read, while a
 * write wait is armed when the socket refuses a packet. The buffer sends through send() and
 * canSend(), with writable_ telling whether the socket takes more. Waits hold the channel weakly,
 * so they do not keep it alive.
 */
#include "vorlen/platform/ble/bluez/BluezL2capChannel.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezNames.hpp"

#include <bluetooth/bluetooth.h>
#include <bluetooth/l2cap.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlen::bluez {

namespace {

// Large enough for any SDU of an LE credit-based channel.
constexpr std::size_t maxSdu = 65535;

// Returns false on a wrong length, digit or separator; `out` may then be partly filled and must
// not be used. For pair i the digits sit at i * 3 and i * 3 + 1, so "AA" goes to b[5] and "FF" to
// b[0].
bool parseAddress(const std::string& text, bdaddr_t& out)
{
    // "AA:BB:CC:DD:EE:FF", stored with its bytes reversed.
    if (text.size() != 17)
        return false;
    for (int i = 0; i < 6; ++i) {
        unsigned value = 0;
        for (int j = 0; j < 2; ++j) {
            char ch = text[static_cast<std::size_t>(i * 3 + j)];
            int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (i < 5 && text[static_cast<std::size_t>(i * 3 + 2)] != ':')
            return false;
        out.b[5 - i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// Returns 0 when the size is unknown, which the constructor turns into maxSdu.
std::size_t sendSizeOf(int fd)
{
    std::uint16_t mtu = 0;
    socklen_t length = sizeof(mtu);
    if (::getsockopt(fd, SOL_BLUETOOTH, BT_SNDMTU, &mtu, &length) == 0 && mtu > 0)
        return mtu;
    return 0;
}

} // namespace

void BluezL2capChannel::open(Runtime& runtime, boost::asio::any_io_executor executor, std::uint16_t psm, BleUuid peer,
                             const std::string& adapterAddress, const std::string& deviceAddress, bool randomAddress,
                             Opened done)
{
    // Posts the answer, so that `done` does not run inside open() even when the failure is
    // immediate.
    auto fail = [&runtime, done](const std::string& why) {
        log().error("L2CAP channel not opened: " + why);
        runtime.post([done] { done(nullptr, BleError::platform(BleErrorCode::connectionFailed)); });
    };
    sockaddr_l2 remote{};
    remote.l2_family = AF_BLUETOOTH;
    remote.l2_psm = htobs(psm);
    // The type is part of the address: the same six bytes as public and as random name different
    // devices.
    remote.l2_bdaddr_type = randomAddress ? BDADDR_LE_RANDOM : BDADDR_LE_PUBLIC;
    if (!parseAddress(deviceAddress, remote.l2_bdaddr))
        return fail("bad device address");
    // SOCK_SEQPACKET keeps packet boundaries, so one recv() gives one packet of the peer.
    int fd = ::socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_L2CAP);
    if (fd < 0)
        return fail(std::strerror(errno));
    sockaddr_l2 local{};
    local.l2_family = AF_BLUETOOTH;
    local.l2_bdaddr_type = BDADDR_LE_PUBLIC;
    // Binding ties the channel to this adapter. An adapter address that does not parse skips the
    // bind and leaves the choice to the kernel.
    if (parseAddress(adapterAddress, local.l2_bdaddr) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return fail(std::string("bind: ") + std::strerror(errno));
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return fail(std::string("connect: ") + std::strerror(errno));
    }
    // Owns the descriptor from here on and closes it if the connect fails. The handler holds it
    // too, as its destruction would cancel the wait.
    auto pending = std::make_shared<boost::asio::posix::stream_descriptor>(runtime.executor(), fd);
    pending->async_wait(boost::asio::posix::stream_descriptor::wait_write, [pending, &runtime, executor, psm, peer,
                                                                            done](const boost::system::error_code& ec) {
        int error = 0;
        socklen_t length = sizeof(error);
        int fd = pending->native_handle();
        // The socket turns writable when the connect ends, whether it succeeded or not; SO_ERROR
        // tells which.
        if (ec || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            log().error(std::string("L2CAP connect failed: ") + (ec ? ec.message() : std::strerror(error)));
            done(nullptr, BleError::platform(BleErrorCode::connectionFailed));
            return;
        }
        // Released without closing, so that the new channel is the descriptor's one owner.
        fd = pending->release();
        done(adopt(runtime, executor, fd, psm, peer, sendSizeOf(fd)), std::nullopt);
    });
}

std::shared_ptr<BluezL2capChannel> BluezL2capChannel::adopt(Runtime& runtime, boost::asio::any_io_executor executor,
                                                            int fd, std::uint16_t psm, BleUuid peer,
                                                            std::size_t sendSize)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto channel = std::make_shared<BluezL2capChannel>(runtime, std::move(executor), fd, psm, peer, sendSize);
    // Not done in the constructor: weak_from_this() gives an empty pointer until a shared_ptr owns
    // the channel.
    channel->start();
    return channel;
}

BluezL2capChannel::BluezL2capChannel(Runtime& runtime, boost::asio::any_io_executor executor, int fd, std::uint16_t psm,
                                     BleUuid peer, std::size_t sendSize)
    : psm_(psm), peer_(peer), socket_(runtime.executor(), fd), sendSize_(sendSize == 0 ? maxSdu : sendSize),
      streams_(std::move(executor), *this)
{
}

BluezL2capChannel::~BluezL2capChannel()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void BluezL2capChannel::start()
{
    armRead();
}

void BluezL2capChannel::armRead()
{
    if (!socket_.is_open() || streams_.inputStatus() != L2capStreamStatus::open || streams_.peerEnded())
        return;
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [weak = weak_from_this()](const boost::system::error_code& ec) {
                           auto self = weak.lock();
                           if (self && !ec)
                               self->receive();
                       });
}

void BluezL2capChannel::receive()
{
    if (!socket_.is_open())
        return;
    // Room for the largest packet, since a packet socket discards whatever does not fit the
    // buffer.
    Bytes packet(maxSdu);
    auto n = ::recv(socket_.native_handle(), packet.data(), packet.size(), 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return armRead();
        log().error(std::string("L2CAP receive failed: ") + std::strerror(errno));
        return fail(BleError::platform(BleErrorCode::peripheralDisconnected));
    }
    // No new read is armed: a socket at its end stays readable, and the wait would fire again and
    // again.
    if (n == 0)
        return streams_.receiveEnd();
    streams_.receive(std::span<const std::uint8_t>(packet.data(), static_cast<std::size_t>(n)));
    armRead();
}

void BluezL2capChannel::armWrite()
{
    if (!socket_.is_open())
        return;
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                       [weak = weak_from_this()](const boost::system::error_code& ec) {
                           auto self = weak.lock();
                           if (!self || ec || self->streams_.outputStatus() != L2capStreamStatus::open)
                               return;
                           // Set before the buffer is told, so that canSend() already answers true
                           // when it sends again.
                           self->writable_ = true;
                           self->streams_.spaceAvailable();
                       });
}

// Reached from a failed receive or send and from the peripheral when its link ends. When the
// buffer returns false, the socket is left as it is.
void BluezL2capChannel::fail(const BleError& error)
{
    if (!streams_.fail(error))
        return;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void BluezL2capChannel::closed()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
}

// Returns how many bytes the socket took, 0 when nothing went out, or -1 when the channel is
// closed or has failed. With a send size of 247, an offer of 1000 bytes sends 247 and returns 247;
// the rest has to be offered again.
std::ptrdiff_t BluezL2capChannel::send(std::span<const std::uint8_t> bytes)
{
    if (!socket_.is_open())
        return -1;
    if (bytes.empty())
        return 0;
    auto size = std::min(bytes.size(), sendSize_);
    // Without MSG_NOSIGNAL, writing to a closed channel could raise SIGPIPE and end the process.
    auto n = ::send(socket_.native_handle(), bytes.data(), size, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            // Out of credits: wait until the socket takes more.
            writable_ = false;
            // This wait is what sets writable_ again; without it, output would stay stopped.
            armWrite();
            return 0;
        }
        log().error(std::string("L2CAP send failed: ") + std::strerror(errno));
        fail(BleError::platform(BleErrorCode::peripheralDisconnected));
        return -1;
    }
    return n;
}

} // namespace vorlen::bluez
