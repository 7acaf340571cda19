#include "vorlen/manager/DriverFactory.hpp"

#include "vorlen/manager/SimulatedGlasses.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <array>
#include <mutex>

namespace vorlen {

namespace {

struct Row {
    std::string_view model;
    DriverFactory::Creator creator;
};

struct Table {
    std::array<Row, 7> rows;
    DriverFactory::ControllerCreator controller;
};

Table builtInTable()
{
    return Table{
        {{
            {DeviceTypes::SIMULATED, [] { return std::shared_ptr<SGCManager>(std::make_shared<Simulated>()); }},
            {DeviceTypes::G1, {}},
            {DeviceTypes::G2, {}},
            {DeviceTypes::LIVE, {}},
            {DeviceTypes::NIMO, {}},
            {DeviceTypes::AR99, {}},
            {DeviceTypes::FRAME, {}},
        }},
        {}};
}

std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}

Table& table()
{
    static Table t = builtInTable();
    return t;
}

} // namespace

bool DriverFactory::setCreator(std::string_view model, Creator creator)
{
    std::lock_guard lock(tableMutex());
    for (auto& row : table().rows) {
        if (row.model == model) {
            row.creator = std::move(creator);
            return true;
        }
    }
    return false;
}

void DriverFactory::setControllerCreator(ControllerCreator creator)
{
    std::lock_guard lock(tableMutex());
    table().controller = std::move(creator);
}

std::shared_ptr<SGCManager> DriverFactory::createDriver(std::string_view wearable)
{
    Creator creator;
    {
        std::lock_guard lock(tableMutex());
        for (auto& row : table().rows) {
            if (wearable.find(row.model) != std::string_view::npos) {
                creator = row.creator;
                break;
            }
        }
    }
    // Created outside the lock: a constructor may write the store, whose side effects come back here.
    return creator ? creator() : nullptr;
}

std::shared_ptr<ControllerManager> DriverFactory::createController(std::string_view controller)
{
    ControllerCreator creator;
    {
        std::lock_guard lock(tableMutex());
        if (controller == ControllerTypes::R1)
            creator = table().controller;
    }
    return creator ? creator() : nullptr;
}

void DriverFactory::resetForTesting()
{
    std::lock_guard lock(tableMutex());
    table() = builtInTable();
}

} // namespace vorlen
