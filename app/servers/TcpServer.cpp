/*
 * Accepts connections on one server thread and decides for each whether it is served, takes the
 * place of one still waiting, or is refused. listen binds on the caller's thread and hands the
 * acceptor to the server's thread, where acceptLoop asks admit about each peer and starts either
 * counted or a refusal. The slot list and the plain counters need no lock, because only that
 * thread touches them while it runs; runOnThread brings outside calls there. A slot moves from
 * active to lingering at its release and leaves the counts when its coroutine ends.
 */
#include "servers/TcpServer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <pthread.h>

namespace vorlen::example::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void ConnectionSlot::trust()
{
    // Counted once, and not after the release, which has already taken the connection out of the
    // counts: a later increment would never be undone.
    if (!trusted_ && !released_ && server_)
        ++server_->trusted_;
    trusted_ = true;
}

void ConnectionSlot::release()
{
    // counted releases the slot again when the coroutine ends, so a second call must change
    // nothing.
    if (released_ || !server_)
        return;
    released_ = true;
    server_->release(*this);
}

bool ConnectionSlot::mayLinger() const
{
    // The count includes the asking connection once it is released, hence <=: with a cap of 8 the
    // eighth may linger and the ninth may not.
    return !server_ || server_->lingering_ <= server_->maxConnections_;
}

void TcpServer::release(ConnectionSlot& slot)
{
    std::erase(slots_, &slot);
    if (slot.trusted_)
        --trusted_;
    --active_;
    ++lingering_;
}

TcpServer::TcpServer(std::string threadName, std::size_t maxConnections, std::size_t maxPerAddress,
                     SlotConnection serve, Connection refuse, std::string busyAnswer)
    : threadName_(std::move(threadName)), maxConnections_(maxConnections), maxPerAddress_(maxPerAddress),
      serve_(std::move(serve)), refuse_(std::move(refuse)), busyAnswer_(std::move(busyAnswer))
{
}

TcpServer::~TcpServer()
{
    if (!thread_)
        return;
    close();
    work_.reset();
    // Lets run return without waiting for open connections. After the join no handler runs, so
    // their frames can be destroyed. That is done explicitly because their destructors still
    // change slots_, which is declared after context_ and would otherwise be gone first.
    context_->stop();
    thread_->join();
    // Connections still open are dropped here with their coroutine frames, while everything they use lives.
    context_.reset();
}

void TcpServer::runOnThread(const std::function<void()>& work)
{
    if (!thread_) {
        // Without the guard, run would return as soon as nothing is pending, and work posted later
        // would not run.
        work_.emplace(context_->get_executor());
        thread_.emplace([this] { context_->run(); });
        pthread_setname_np(thread_->native_handle(), threadName_.substr(0, 15).c_str());
    }
    // Posting and then waiting on the server's own thread would block it forever.
    if (std::this_thread::get_id() == thread_->get_id()) {
        work();
        return;
    }
    std::promise<void> done;
    asio::post(*context_, [&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

std::uint16_t TcpServer::listen(const std::string& address, std::uint16_t port,
                                const std::function<void(std::uint16_t)>& onListening)
{
    // The old acceptor goes first, so that its port can be bound again; if a step below throws,
    // the server is left not listening.
    close();
    auto acceptor = std::make_shared<tcp::acceptor>(*context_);
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    std::uint16_t bound = acceptor->local_endpoint().port();
    runOnThread([&] {
        acceptor_ = acceptor;
        listening_ = true;
        if (onListening)
            onListening(bound);
        asio::co_spawn(*context_, acceptLoop(acceptor), asio::detached);
    });
    return bound;
}

void TcpServer::close()
{
    if (!thread_)
        return;
    runOnThread([this] {
        listening_ = false;
        if (acceptor_) {
            boost::system::error_code ec;
            acceptor_->close(ec);
            acceptor_.reset();
        }
    });
}

asio::awaitable<void> TcpServer::acceptLoop(std::shared_ptr<tcp::acceptor> acceptor)
{
    while (acceptor->is_open()) {
        tcp::socket socket(*context_);
        boost::system::error_code ec;
        co_await acceptor->async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
        // An accept can succeed just before the acceptor is closed; its socket is dropped here,
        // not served.
        if (!acceptor->is_open() || ec == asio::error::operation_aborted)
            co_return;
        if (ec) {
            // Out of descriptors and the like: give the process a moment instead of spinning.
            asio::steady_timer pause(*context_, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        boost::system::error_code peerError;
        // A peer already gone has no remote endpoint; the throwing overload would end this loop
        // and with it all accepting.
        auto peer = socket.remote_endpoint(peerError).address();
        if (!admit(peer)) {
            // Refusals read the request before they answer; past a bound they are closed at once.
            if (refusing_ >= maxConnections_) {
                answerAtOnce(socket);
                continue;
            }
            ++refusing_;
            // Captures nothing, because the lambda object is gone before the coroutine ends, while
            // parameters live in the coroutine's frame.
            auto refusal = [](TcpServer* self, Connection& refuse, tcp::socket s) -> asio::awaitable<void> {
                struct Release {
                    std::size_t& count;
                    ~Release() { --count; }
                } release{self->refusing_};
                try {
                    auto work = refuse(std::move(s));
                    co_await std::move(work);
                } catch (const std::exception&) {
                }
            };
            asio::co_spawn(*context_, refusal(this, refuse_, std::move(socket)), asio::detached);
            continue;
        }
        auto slot = std::make_shared<ConnectionSlot>(std::move(socket));
        slot->peer = peer;
        slot->server_ = this;
        slot->order = ++accepted_;
        // A bare pointer: counted's frame owns the slot, and the release removes the pointer
        // before the slot is destroyed.
        slots_.push_back(slot.get());
        if (const std::size_t now = ++active_; now > mostConnections_)
            mostConnections_ = now;
        asio::co_spawn(*context_, counted(std::move(slot)), asio::detached);
    }
}

void TcpServer::answerAtOnce(tcp::socket& socket)
{
    // The answer is short enough for the socket's send buffer, so nothing waits; what the client sent is read and
    // dropped first, so that the close does not reset the connection over unread bytes.
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    asio::write(socket, asio::buffer(busyAnswer_), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    char scratch[4096];
    while (!ec && socket.read_some(asio::buffer(scratch), ec) > 0) {
    }
    socket.close(ec);
}

bool TcpServer::admit(const asio::ip::address& peer)
{
    auto live = [](const ConnectionSlot* s) { return !s->evicted_; };
    auto mayGiveWay = [&](const ConnectionSlot* s) { return live(s) && !s->trusted_ && !s->serving_; };
    // Evicted connections still count in active_ until released, but not here: at a cap of 4,
    // evicting one lets a fifth in, with active_ at 5 and 4 live.
    std::size_t total = static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), live));
    std::map<asio::ip::address, std::size_t> perPeer;
    for (const auto* s : slots_)
        if (live(s))
            ++perPeer[s->peer];
    std::optional<asio::ip::address> from;
    if (maxPerAddress_ == 0) {
        if (total < maxConnections_)
            return true;
    } else if (perPeer[peer] >= maxPerAddress_) {
        from = peer;
    } else if (total >= maxConnections_) {
        // The address whose untrusted connections are most gives one up, the oldest of the most on a tie: the glasses'
        // connections under way count for nothing here, so their next one, whose head is on its way, is not the one
        // to go while strangers' idle ones stay.
        std::map<asio::ip::address, std::size_t> untrusted;
        for (const auto* s : slots_)
            if (live(s) && !s->trusted_)
                ++untrusted[s->peer];
        // With a cap of 6, if address A has 3 trusted and 1 waiting and B has 2 waiting, B gives
        // one up (2 untrusted against 1), although A holds more in all. Connections being served
        // add to an address's untrusted number but cannot be chosen themselves.
        const ConnectionSlot* first = nullptr;
        for (const auto* s : slots_)
            if (mayGiveWay(s) && (!first || untrusted[s->peer] > untrusted[first->peer] ||
                                  (untrusted[s->peer] == untrusted[first->peer] && s->order < first->order)))
                first = s;
        if (!first)
            return false;
        from = first->peer;
    } else {
        return true;
    }
    ConnectionSlot* victim = nullptr;
    for (auto* s : slots_)
        if (mayGiveWay(s) && (!from || s->peer == *from) && (!victim || s->order < victim->order))
            victim = s;
    if (!victim)
        return false;
    // Its read ends and its server answers it 503; the socket stays open for that answer.
    victim->evicted_ = true;
    boost::system::error_code ec;
    // Ends the wait for the head with an error; readHead looks at `evicted` before that error, so
    // the peer is told the server is busy.
    victim->socket.cancel(ec);
    return true;
}

asio::awaitable<void> TcpServer::counted(std::shared_ptr<ConnectionSlot> slot)
{
    // Runs also when the coroutine throws or is destroyed unfinished. If the slot was not yet
    // released, release raises lingering_ and the next line lowers it again, so no count is left
    // behind.
    struct Release {
        TcpServer& server;
        ConnectionSlot* slot;
        ~Release()
        {
            slot->release();
            --server.lingering_;
        }
    } release{*this, slot.get()};
    try {
        auto connection = serve_(*slot);
        co_await std::move(connection);
    } catch (const std::exception&) {
        // A connection's failure ends that connection only.
    }
}

} // namespace vorlen::example::detail
