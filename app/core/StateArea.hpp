#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace vorlen::example {

// The parts of the published state that the screens show apart: one per tab, and what several tabs read.
enum class StateArea : std::uint8_t { shared, device, console, camera, stream, system };

inline constexpr std::array<StateArea, 6> allStateAreas{StateArea::shared, StateArea::device, StateArea::console,
                                                        StateArea::camera, StateArea::stream, StateArea::system};

// The name the screens reach an area by ("shared", "device", ...).
constexpr std::string_view stateAreaName(StateArea area)
{
    switch (area) {
    case StateArea::shared:
        return "shared";
    case StateArea::device:
        return "device";
    case StateArea::console:
        return "console";
    case StateArea::camera:
        return "camera";
    case StateArea::stream:
        return "stream";
    case StateArea::system:
        return "system";
    }
    return "";
}

// A set of areas.
class StateAreas {
public:
    constexpr StateAreas() = default;
    constexpr StateAreas(StateArea area) : bits_(bit(area)) {}
    constexpr StateAreas(std::initializer_list<StateArea> areas)
    {
        for (auto area : areas)
            bits_ |= bit(area);
    }
    static constexpr StateAreas all()
    {
        StateAreas out;
        for (auto area : allStateAreas)
            out.bits_ |= bit(area);
        return out;
    }

    constexpr bool contains(StateArea area) const { return (bits_ & bit(area)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr StateAreas operator|(StateAreas other) const { return fromBits(bits_ | other.bits_); }
    constexpr StateAreas& operator|=(StateAreas other)
    {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr StateAreas without(StateAreas other) const { return fromBits(bits_ & ~other.bits_); }
    friend constexpr bool operator==(StateAreas, StateAreas) = default;

private:
    static constexpr std::uint8_t bit(StateArea area)
    {
        return static_cast<std::uint8_t>(1u << static_cast<int>(area));
    }
    static constexpr StateAreas fromBits(unsigned bits)
    {
        StateAreas out;
        out.bits_ = static_cast<std::uint8_t>(bits);
        return out;
    }
    std::uint8_t bits_ = 0;
};

constexpr StateAreas operator|(StateArea a, StateArea b)
{
    return StateAreas(a) | StateAreas(b);
}

// Values that change many times a second (microphone counters, stream statistics, transfer progress) are paced:
// the screens need them at most once a frame. Everything else is shown at once.
enum class ChangePace { immediate, paced };

// What a change of published state touches.
struct StateChange {
    StateAreas areas;
    ChangePace pace = ChangePace::immediate;
};

} // namespace vorlen::example
