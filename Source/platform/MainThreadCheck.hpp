#pragma once

// State the main loop owns (the store, the bridge's delivery, the request
// tables) checks its entry points with VORLEN_ASSERT_MAIN_THREAD("what"): in
// debug and test builds a call from any other thread aborts with a message that
// names the state and the place; builds with NDEBUG leave the check out.

namespace vorlen::detail {

bool onMainThread();
[[noreturn]] void offMainThread(const char* what, const char* file, int line);

} // namespace vorlen::detail

#ifdef NDEBUG
#define VORLEN_ASSERT_MAIN_THREAD(what) static_cast<void>(0)
#else
#define VORLEN_ASSERT_MAIN_THREAD(what)                                                                                \
    (::vorlen::detail::onMainThread() ? static_cast<void>(0)                                                           \
                                      : ::vorlen::detail::offMainThread(what, __FILE__, __LINE__))
#endif
