#include "vorlen/manager/DriverFactory.hpp"

#include "vorlen/types/DeviceTypes.hpp"

#include <array>
#include <mutex>
#include <optional>

namespace vorlen {

namespace {

struct Row {
    std::string_view model;
    std::optional<DriverFactory::Registration> registration;
};

struct Table {
    std::array<Row, 7> rows;
    DriverFactory::ControllerCreator controller;
};

Table emptyTable()
{
    return Table{{{
                     {DeviceTypes::SIMULATED, {}},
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
    static Table t = emptyTable();
    return t;
}

// Only with the lock held.
Row* rowOf(std::string_view model)
{
    for (auto& row : table().rows)
        if (row.model == model)
            return &row;
    return nullptr;
}

} // namespace

bool DriverFactory::install(std::string_view model, Registration registration)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowOf(model);
    if (!row)
        return false;
    if (!row->registration)
        row->registration = std::move(registration);
    return true;
}

bool DriverFactory::isInstalled(std::string_view model)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowOf(model);
    return row && row->registration;
}

ModelHooks DriverFactory::hooks(std::string_view model)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowOf(model);
    return row && row->registration ? row->registration->hooks : ModelHooks{};
}

bool DriverFactory::setCreator(std::string_view model, Creator creator)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowOf(model);
    if (!row)
        return false;
    if (!row->registration)
        row->registration.emplace();
    row->registration->creator = std::move(creator);
    return true;
}

void DriverFactory::installController(ControllerCreator creator)
{
    std::lock_guard lock(tableMutex());
    if (!table().controller)
        table().controller = std::move(creator);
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
                if (row.registration)
                    creator = row.registration->creator;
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
    table() = emptyTable();
}

} // namespace vorlen
