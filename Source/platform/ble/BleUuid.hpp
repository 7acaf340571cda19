#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// A Bluetooth UUID. 16- and 32-bit forms are stored as their 128-bit value on
// the Bluetooth base UUID, so "180D" and "0000180d-0000-1000-8000-00805f9b34fb"
// are the same value. Peripheral identifiers use this type too.
class BleUuid {
public:
    BleUuid() = default; // the nil UUID
    explicit BleUuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static BleUuid fromShort(std::uint32_t value);
    // Accepts 4 or 8 hex digits, or the 36-character form; any letter case.
    static std::optional<BleUuid> parse(std::string_view text);
    // A random (version 4) UUID, as the platform gives peripheral identifiers.
    static BleUuid random();

    // The platform's text form: "180D" for a UUID on the base, else canonical.
    std::string toString() const;
    // Always the 36-character upper-case form with hyphens.
    std::string canonical() const;

    bool isNil() const;
    // The 16- or 32-bit value when this UUID lies on the Bluetooth base UUID.
    std::optional<std::uint32_t> shortValue() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const BleUuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace vorlen

template <> struct std::hash<vorlen::BleUuid> {
    std::size_t operator()(const vorlen::BleUuid& u) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
