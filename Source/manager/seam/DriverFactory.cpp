#include "vorlen/manager/seam/DriverFactory.hpp"

#include "vorlen/types/DeviceTypes.hpp"

#include <algorithm>
#include <mutex>

namespace vorlen {

namespace {

struct Table {
    // Kept in ascending rank; rows of equal rank in the order they were installed.
    std::vector<DriverFactory::Model> rows;
    DriverFactory::ControllerCreator controller;
};

std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}

Table& table()
{
    static Table t;
    return t;
}

// Only with the lock held.
DriverFactory::Model* rowOf(std::string_view model)
{
    for (auto& row : table().rows)
        if (row.name == model)
            return &row;
    return nullptr;
}

// Only with the lock held.
DriverFactory::Model* rowMatching(std::string_view wearable)
{
    for (auto& row : table().rows)
        if (wearable.find(row.name) != std::string_view::npos)
            return &row;
    return nullptr;
}

} // namespace

bool DriverFactory::install(Model model)
{
    if (model.name.empty())
        return false;
    std::lock_guard lock(tableMutex());
    if (rowOf(model.name))
        return true;
    auto& rows = table().rows;
    auto at = std::upper_bound(rows.begin(), rows.end(), model.rank,
                               [](int rank, const Model& row) { return rank < row.rank; });
    rows.insert(at, std::move(model));
    return true;
}

bool DriverFactory::isInstalled(std::string_view model)
{
    std::lock_guard lock(tableMutex());
    return rowOf(model) != nullptr;
}

ModelHooks DriverFactory::hooks(std::string_view model)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowOf(model);
    return row ? row->hooks : ModelHooks{};
}

ModelHooks DriverFactory::hooksFor(std::string_view wearable)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowMatching(wearable);
    return row ? row->hooks : ModelHooks{};
}

std::vector<ModelHooks> DriverFactory::allHooks()
{
    std::lock_guard lock(tableMutex());
    std::vector<ModelHooks> out;
    for (const auto& row : table().rows)
        out.push_back(row.hooks);
    return out;
}

bool DriverFactory::setCreator(std::string_view model, Creator creator)
{
    std::lock_guard lock(tableMutex());
    auto* row = rowOf(model);
    if (!row)
        return false;
    row->creator = std::move(creator);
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

std::shared_ptr<SGCManager> DriverFactory::createDriver(std::string_view wearable, const DriverHostPtr& host)
{
    Creator creator;
    {
        std::lock_guard lock(tableMutex());
        if (auto* row = rowMatching(wearable))
            creator = row->creator;
    }
    // Created outside the lock: a constructor may write the store, whose side effects come back here.
    return creator ? creator(host ? host : DriverHost::detached()) : nullptr;
}

std::shared_ptr<ControllerManager> DriverFactory::createController(std::string_view controller,
                                                                   const DriverHostPtr& host)
{
    ControllerCreator creator;
    {
        std::lock_guard lock(tableMutex());
        if (controller == ControllerTypes::R1)
            creator = table().controller;
    }
    return creator ? creator(host ? host : DriverHost::detached()) : nullptr;
}

void DriverFactory::resetForTesting()
{
    std::lock_guard lock(tableMutex());
    table() = Table{};
}

} // namespace vorlen
