#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// One display view of the device manager in one of its fixed layouts. Which fields a layout draws is the
// renderer's matter; a field a layout does not name is ignored by it.
struct ViewState {
    ViewState(std::string topText, std::string bottomText, std::string title, std::string layoutType, std::string text,
              std::optional<std::string> data, std::optional<nlohmann::json> animationData,
              std::optional<std::int32_t> bmpX = std::nullopt, std::optional<std::int32_t> bmpY = std::nullopt,
              std::optional<std::int32_t> bmpWidth = std::nullopt, std::optional<std::int32_t> bmpHeight = std::nullopt,
              std::optional<std::int32_t> borderWidth = std::nullopt,
              std::optional<std::int32_t> borderRadius = std::nullopt);

    std::string topText;
    std::string bottomText;
    std::string title;
    std::string layoutType;
    std::string text;
    std::optional<std::string> data;
    // String-keyed dictionary; no layout draws it.
    std::optional<nlohmann::json> animationData;
    std::optional<std::int32_t> bmpX;
    std::optional<std::int32_t> bmpY;
    std::optional<std::int32_t> bmpWidth;
    std::optional<std::int32_t> bmpHeight;
    std::optional<std::int32_t> borderWidth;
    std::optional<std::int32_t> borderRadius;
};

// One positioned element of a display scene.
struct SceneElement {
    std::string id{};
    std::string type{};
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::optional<std::string> text{};
    std::optional<std::string> data{};
    std::int32_t border = 0;
    std::int32_t radius = 0;
    std::string change = "created";
    std::string contentHash{};

    // A copy whose change mark is `mark`, every other field equal.
    SceneElement with(std::string mark) const;

    friend bool operator==(const SceneElement&, const SceneElement&) = default;
};

// One update of a display scene.
struct SceneFrame {
    std::string appId{};
    std::int64_t epoch = 0;
    bool replay = false;
    std::vector<SceneElement> elements{};
    std::vector<std::string> removed{};

    // The form that draws the scene whole: replay set and every element marked "created".
    SceneFrame asReplay() const;

    friend bool operator==(const SceneFrame&, const SceneFrame&) = default;
};

} // namespace vorlen
