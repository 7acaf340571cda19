#include "vorlen/types/ScanSession.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vorlen {
namespace {

TEST(ScanSession, StopRunsTheActionAtMostOnce)
{
    int runs = 0;
    ScanSession twice([&] { ++runs; });
    twice.stop();
    twice.stop();
    EXPECT_EQ(runs, 1);

    runs = 0;
    ScanSession marked([&] { ++runs; });
    marked.markStopped();
    marked.stop();
    EXPECT_EQ(runs, 0);

    runs = 0;
    std::shared_ptr<ScanSession> reentrant;
    reentrant = std::make_shared<ScanSession>([&] {
        ++runs;
        reentrant->stop();
    });
    reentrant->stop();
    EXPECT_EQ(runs, 1);
}

TEST(ScanDiagnostic, ComparesCodeAndMessage)
{
    EXPECT_NE((ScanDiagnostic{"device_connected_on_phone", "a"}), (ScanDiagnostic{"device_connected_on_phone", "b"}));
    EXPECT_EQ((ScanDiagnostic{"c", "m"}), (ScanDiagnostic{"c", "m"}));
}

} // namespace
} // namespace vorlen
