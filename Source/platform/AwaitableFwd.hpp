#pragma once

// The kit's coroutine type, declared without Asio's headers so that headers that only declare coroutines stay
// light. Code that defines, awaits or spawns one includes <boost/asio/awaitable.hpp> (or vorlen/platform/Runtime.hpp).

#include <boost/version.hpp>

// These declarations repeat Asio's own (boost/asio/ts/netfwd.hpp, boost/asio/awaitable.hpp); a Boost release that
// changes them must be checked here.
#if BOOST_VERSION < 107500 || BOOST_VERSION >= 109000
#error "vorlen/platform/AwaitableFwd.hpp: check the forward declarations against this Boost release"
#endif

namespace boost::asio {
#if defined(BOOST_ASIO_USE_TS_EXECUTOR_AS_DEFAULT)
class executor;
typedef executor any_io_executor;
#else
class any_io_executor;
#endif
// Asio gives Executor its default (any_io_executor) in awaitable.hpp; a default may be given only once.
template <typename T, typename Executor> class awaitable;
class io_context;
} // namespace boost::asio

namespace vorlen {

namespace asio = boost::asio;
template <typename T> using awaitable = asio::awaitable<T, asio::any_io_executor>;

} // namespace vorlen
