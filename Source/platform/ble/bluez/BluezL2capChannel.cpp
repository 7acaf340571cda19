#include "vorlen/platform/ble/bluez/BluezL2capChannel.hpp"

#include "vorlen/platform/Log.hpp"

#include <bluetooth/bluetooth.h>
#include <bluetooth/l2cap.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlen::bluez {

namespace {

const Logger& log()
{
    static const Logger logger("ble.bluez");
    return logger;
}

// Large enough for any SDU of an LE credit-based channel.
constexpr std::size_t maxSdu = 65535;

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
    auto fail = [&runtime, done](const std::string& why) {
        log().error("L2CAP channel not opened: " + why);
        runtime.post([done] { done(nullptr, BleError::platform(BleErrorCode::connectionFailed)); });
    };
    sockaddr_l2 remote{};
    remote.l2_family = AF_BLUETOOTH;
    remote.l2_psm = htobs(psm);
    remote.l2_bdaddr_type = randomAddress ? BDADDR_LE_RANDOM : BDADDR_LE_PUBLIC;
    if (!parseAddress(deviceAddress, remote.l2_bdaddr))
        return fail("bad device address");
    int fd = ::socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_L2CAP);
    if (fd < 0)
        return fail(std::strerror(errno));
    sockaddr_l2 local{};
    local.l2_family = AF_BLUETOOTH;
    local.l2_bdaddr_type = BDADDR_LE_PUBLIC;
    if (parseAddress(adapterAddress, local.l2_bdaddr) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return fail(std::string("bind: ") + std::strerror(errno));
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return fail(std::string("connect: ") + std::strerror(errno));
    }
    auto pending = std::make_shared<boost::asio::posix::stream_descriptor>(runtime.executor(), fd);
    pending->async_wait(boost::asio::posix::stream_descriptor::wait_write, [pending, &runtime, executor, psm, peer,
                                                                            done](const boost::system::error_code& ec) {
        int error = 0;
        socklen_t length = sizeof(error);
        int fd = pending->native_handle();
        if (ec || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            log().error(std::string("L2CAP connect failed: ") + (ec ? ec.message() : std::strerror(error)));
            done(nullptr, BleError::platform(BleErrorCode::connectionFailed));
            return;
        }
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
    channel->start();
    return channel;
}

BluezL2capChannel::BluezL2capChannel(Runtime& runtime, boost::asio::any_io_executor executor, int fd, std::uint16_t psm,
                                     BleUuid peer, std::size_t sendSize)
    : psm_(psm), peer_(peer), executor_(std::move(executor)), socket_(runtime.executor(), fd),
      sendSize_(sendSize == 0 ? maxSdu : sendSize)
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
    if (!socket_.is_open() || inStatus_ != L2capStreamStatus::open || peerEnded_)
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
    Bytes packet(maxSdu);
    auto n = ::recv(socket_.native_handle(), packet.data(), packet.size(), 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return armRead();
        log().error(std::string("L2CAP receive failed: ") + std::strerror(errno));
        return fail(BleError::platform(BleErrorCode::peripheralDisconnected));
    }
    if (n == 0) {
        peerEnded_ = true;
        if (buffer_.empty() && inStatus_ == L2capStreamStatus::open) {
            inStatus_ = L2capStreamStatus::atEnd;
            post(true, StreamEvent::endEncountered);
        }
        return;
    }
    buffer_.insert(buffer_.end(), packet.begin(), packet.begin() + n);
    post(true, StreamEvent::hasBytesAvailable);
    armRead();
}

void BluezL2capChannel::armWrite()
{
    if (!socket_.is_open())
        return;
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                       [weak = weak_from_this()](const boost::system::error_code& ec) {
                           auto self = weak.lock();
                           if (!self || ec || self->outStatus_ != L2capStreamStatus::open)
                               return;
                           self->writable_ = true;
                           self->post(false, StreamEvent::hasSpaceAvailable);
                       });
}

void BluezL2capChannel::post(bool input, StreamEvent event)
{
    boost::asio::post(executor_, [weak = weak_from_this(), input, event] {
        auto self = weak.lock();
        if (!self)
            return;
        auto handler = input ? self->inHandler_ : self->outHandler_;
        if (handler)
            handler(event);
    });
}

void BluezL2capChannel::fail(const BleError& error)
{
    if (inStatus_ == L2capStreamStatus::closed || inStatus_ == L2capStreamStatus::error)
        return;
    error_ = error;
    inStatus_ = L2capStreamStatus::error;
    outStatus_ = L2capStreamStatus::error;
    boost::system::error_code ignored;
    socket_.close(ignored);
    post(true, StreamEvent::errorOccurred);
    post(false, StreamEvent::errorOccurred);
}

void BluezL2capChannel::closeChannel()
{
    if (inStatus_ == L2capStreamStatus::closed && outStatus_ == L2capStreamStatus::closed)
        return;
    inStatus_ = L2capStreamStatus::closed;
    outStatus_ = L2capStreamStatus::closed;
    buffer_.clear();
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void BluezL2capChannel::Input::setEventHandler(std::function<void(StreamEvent)> handler)
{
    c_.inHandler_ = std::move(handler);
    if (!c_.buffer_.empty())
        c_.post(true, StreamEvent::hasBytesAvailable);
}

std::ptrdiff_t BluezL2capChannel::Input::read(std::span<std::uint8_t> buffer)
{
    if (c_.inStatus_ == L2capStreamStatus::error || c_.inStatus_ == L2capStreamStatus::closed)
        return -1;
    auto n = std::min(buffer.size(), c_.buffer_.size());
    if (n > 0) {
        std::memcpy(buffer.data(), c_.buffer_.data(), n);
        c_.buffer_.erase(c_.buffer_.begin(), c_.buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (c_.buffer_.empty() && c_.peerEnded_ && c_.inStatus_ == L2capStreamStatus::open) {
        c_.inStatus_ = L2capStreamStatus::atEnd;
        c_.post(true, StreamEvent::endEncountered);
    }
    return static_cast<std::ptrdiff_t>(n);
}

void BluezL2capChannel::Output::setEventHandler(std::function<void(StreamEvent)> handler)
{
    c_.outHandler_ = std::move(handler);
    if (hasSpaceAvailable())
        c_.post(false, StreamEvent::hasSpaceAvailable);
}

std::ptrdiff_t BluezL2capChannel::Output::write(std::span<const std::uint8_t> bytes)
{
    if (c_.outStatus_ != L2capStreamStatus::open || !c_.socket_.is_open())
        return -1;
    if (bytes.empty())
        return 0;
    auto size = std::min(bytes.size(), c_.sendSize_);
    auto n = ::send(c_.socket_.native_handle(), bytes.data(), size, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            // Out of credits: wait until the socket takes more.
            c_.writable_ = false;
            c_.armWrite();
            return 0;
        }
        log().error(std::string("L2CAP send failed: ") + std::strerror(errno));
        c_.fail(BleError::platform(BleErrorCode::peripheralDisconnected));
        return -1;
    }
    return n;
}

} // namespace vorlen::bluez
