#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace vorlen {

enum class ScanStopReason { completed, cancelled, error };

// Why a scan found nothing, for programs (code) and people (message).
struct ScanDiagnostic {
    std::string code;
    std::string message;

    friend bool operator==(const ScanDiagnostic&, const ScanDiagnostic&) = default;
};

// The handle of one running scan; shared, not copied. The host may stop it from
// any thread while the kit marks it stopped on the main loop.
class ScanSession {
public:
    explicit ScanSession(std::function<void()> stopAction) : stopAction_(std::move(stopAction)) {}
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Runs the stop action at most once in the session's life; the flag is set first, so a re-entrant stop is a
    // no-op.
    void stop();
    // The kit ended the scan itself: later stops run nothing.
    void markStopped() { stopped_.store(true); }

private:
    std::function<void()> stopAction_;
    std::atomic<bool> stopped_{false};
};

} // namespace vorlen
