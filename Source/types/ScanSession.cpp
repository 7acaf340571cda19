#include "vorlen/types/ScanSession.hpp"

namespace vorlen {

void ScanSession::stop()
{
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (stopAction_) {
        stopAction_();
    }
}

} // namespace vorlen
