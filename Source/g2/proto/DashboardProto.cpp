#include "vorlen/g2/proto/DashboardProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2::DashboardProto {

namespace {
// The calendar widget sits three levels down: {1: package, 3: {2: {3: widget}}}.
Bytes calendarMessage(std::int32_t magicRandom, std::int32_t packageId, std::span<const std::uint8_t> widget)
{
    ProtobufWriter level3;
    level3.writeMessageField(3, widget);
    ProtobufWriter level2;
    level2.writeMessageField(2, level3.data);
    ProtobufWriter level1;
    level1.writeInt32Field(1, packageId);
    level1.writeMessageField(3, level2.data);
    return commandMessage(static_cast<std::int32_t>(CommandId::dashboardReceive), magicRandom, 4, level1.data);
}
} // namespace

Bytes schedule(std::int32_t scheduleId, const std::optional<std::string>& title,
               const std::optional<std::string>& location, const std::optional<std::string>& time,
               std::int32_t endTimestamp)
{
    ProtobufWriter w;
    w.writeInt32Field(1, scheduleId);
    writeStringFieldIfPresent(w, 2, title);
    writeStringFieldIfPresent(w, 3, location);
    writeStringFieldIfPresent(w, 4, time);
    w.writeInt32Field(5, endTimestamp);
    return std::move(w.data);
}

Bytes rScheduleWidget(std::int32_t scheduleTotal, std::int32_t scheduleNum, std::span<const std::uint8_t> schedule,
                      std::int32_t scheduleAuthority)
{
    ProtobufWriter w;
    w.writeInt32Field(1, scheduleTotal);
    w.writeInt32Field(2, scheduleNum);
    w.writeMessageField(3, schedule);
    w.writeInt32Field(4, scheduleAuthority);
    return std::move(w.data);
}

Bytes calendarPush(std::int32_t magicRandom, std::int32_t packageId, std::int32_t scheduleId,
                   const std::optional<std::string>& title, const std::optional<std::string>& location,
                   const std::optional<std::string>& time, std::int32_t endTimestamp, std::int32_t scheduleAuthority,
                   std::int32_t scheduleTotal, std::int32_t scheduleNum)
{
    const Bytes entry = schedule(scheduleId, title, location, time, endTimestamp);
    return calendarMessage(magicRandom, packageId,
                           rScheduleWidget(scheduleTotal, scheduleNum, entry, scheduleAuthority));
}

Bytes calendarClear(std::int32_t magicRandom, std::int32_t packageId, std::int32_t scheduleAuthority)
{
    ProtobufWriter widget;
    widget.writeInt32Field(1, 0);
    widget.writeInt32Field(2, 0);
    widget.writeInt32Field(4, scheduleAuthority);
    return calendarMessage(magicRandom, packageId, widget.data);
}

} // namespace vorlen::g2::DashboardProto
