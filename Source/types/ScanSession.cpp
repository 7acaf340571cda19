#include "vorlen/types/ScanSession.hpp"

namespace vorlen {

void ScanSession::stop()
{
    if (stopped_.exchange(true)) {
        return;
    }
    if (stopAction_) {
        stopAction_();
    }
}

} // namespace vorlen
