/*
 * Checks which central manager factory is in place once installDefaultBackend has run, for
 * combinations of the backend environment variable and a factory the host set beforehand. The
 * variable and the factory are shared by the whole process, so the test body first puts both into
 * a known state and the fixture's destructor restores the variable and clears the factory for the
 * tests that follow.
 */
#include "vorlen/platform/ble/bluez/BluezBackend.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorlen::bluez {
namespace {

struct SelectionCase {
    const char* name;
    // Empty means the variable is unset, which is not the same as set to an empty text.
    std::optional<std::string> variable;
    bool hostInstalledOne;
    bool expectBluez;
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezBackendSelection : public ::testing::TestWithParam<SelectionCase> {
protected:
    BluezBackendSelection()
    {
        // Copied into a string, because a later setenv or unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* v = std::getenv(backendVariable))
            saved_ = v;
    }
    ~BluezBackendSelection() override
    {
        if (saved_)
            ::setenv(backendVariable, saved_->c_str(), 1);
        else
            ::unsetenv(backendVariable);
        // The host factory captures a local of the test body by reference, so it must not stay
        // installed after the test.
        setCentralManagerFactory(nullptr);
    }
    std::optional<std::string> saved_;
};

TEST_P(BluezBackendSelection, HostsGetBluezUnlessTheyChoseOrAskedForTheSimulatedWorld)
{
    TestLoop loop;
    LogCapture log;
    setCentralManagerFactory(nullptr);
    if (GetParam().variable)
        ::setenv(backendVariable, GetParam().variable->c_str(), 1);
    else
        ::unsetenv(backendVariable);
    bool hostFactoryUsed = false;
    if (GetParam().hostInstalledOne)
        setCentralManagerFactory([&](auto, auto, auto) -> std::shared_ptr<CentralManager> {
            hostFactoryUsed = true;
            return nullptr;
        });

    installDefaultBackend(loop.runtime());
    // Only the host's own factory is called here: a BlueZ central would open the host's system bus.
    EXPECT_EQ(hasCentralManagerFactory(), GetParam().expectBluez || GetParam().hostInstalledOne);
    // That a factory exists does not tell whose it is; calling it shows that the host's own was
    // not replaced.
    if (GetParam().hostInstalledOne) {
        makeCentralManager({}, loop.runtime().executor());
        EXPECT_TRUE(hostFactoryUsed);
    }
    // An unset variable compares unequal to the text, so only the "sideways" case expects the log
    // line.
    EXPECT_EQ(log.contains("unknown VORLEN_BLUETOOTH value ignored"), GetParam().variable == "sideways");
    loop.poll();
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezBackendSelection,
                         ::testing::Values(SelectionCase{"unset", std::nullopt, false, true},
                                           SelectionCase{"bluez", "bluez", false, true},
                                           SelectionCase{"simulated", "simulated", false, false},
                                           SelectionCase{"unknown", "sideways", false, true},
                                           SelectionCase{"host_chose", std::nullopt, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::bluez
