#include "vorlen/internal/ReleaseChangelogCatalog.hpp"

#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using Versions = std::vector<std::string>;
using Opt = std::optional<std::string>;

Versions versions(const std::vector<ReleaseChangelog>& list)
{
    Versions out;
    for (const auto& entry : list)
        out.push_back(entry.version);
    return out;
}

Versions select(Opt from, Opt to)
{
    return versions(ReleaseChangelogCatalog::select(from, to));
}

BluetoothSdkError errorOf(Opt from, Opt to)
{
    try {
        ReleaseChangelogCatalog::select(from, to);
    } catch (const BluetoothSdkError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return BluetoothSdkError("", "", std::nullopt);
}

TEST(ReleaseChangelogCatalog, TableOfThisBuild)
{
    EXPECT_EQ(versions(generatedReleaseChangelogs()),
              (Versions{"3.5.0", "3.4.1", "3.4.0", "3.3.0", "3.2.1", "3.2.0", "3.1.1", "3.1.0"}));
    for (const auto& entry : generatedReleaseChangelogs())
        EXPECT_FALSE(entry.markdown.empty());
}

TEST(ReleaseChangelogCatalog, Selections)
{
    struct Case {
        Opt from, to;
        Versions expected;
    } cases[] = {
        {{}, {}, {"3.5.0"}},
        {"3.3.0", {}, {"3.5.0", "3.4.1", "3.4.0"}},
        {"3.4.1-beta.1", {}, {"3.5.0"}},
        {"3.4.1", "3.2.0", {"3.4.0", "3.3.0", "3.2.1", "3.2.0"}},
        {"3.4.0", "3.4.0", {"3.4.0"}},
        {"3.0.0", "3.5.0", {"3.5.0", "3.4.1", "3.4.0", "3.3.0", "3.2.1", "3.2.0", "3.1.1", "3.1.0"}},
        {{}, "  3.2.0-dev.1 \n", {"3.2.0"}},
        {"3.1.0+build.7", "3.1.1", {"3.1.1"}},
        {"10.0.0", "3.4.1", {"3.5.0", "3.4.1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(select(c.from, c.to), c.expected) << c.from.value_or("-") << " -> " << c.to.value_or("-");
}

TEST(ReleaseChangelogCatalog, MissingTarget)
{
    auto e = errorOf({}, "3.2.2");
    EXPECT_EQ(e.code(), "missing_changelog");
    EXPECT_EQ(e.message(), "No changelog is bundled for target version 3.2.2.");
    // The target is looked up before the starting version is read.
    EXPECT_EQ(errorOf("not a version", "9.9.9").code(), "missing_changelog");
}

TEST(ReleaseChangelogCatalog, InvalidVersions)
{
    const std::string suffix = " must be a semantic version such as 3.1.0, 3.1.0-dev.4, or 3.1.0-beta.2.";
    for (const char* bad : {"3.2", "03.2.0", "v3.2.0", "3.2.0.1", "3..2.0", "", "3.2.a", "-3.2.0", "3.2.0 x"}) {
        auto e = errorOf({}, bad);
        EXPECT_EQ(e.code(), "invalid_changelog_version") << bad;
        EXPECT_EQ(e.message(), "toVersion" + suffix) << bad;
    }
    auto e = errorOf("nope", "3.4.0");
    EXPECT_EQ(e.code(), "invalid_changelog_version");
    EXPECT_EQ(e.message(), "fromVersion" + suffix);
}

TEST(ReleaseChangelogCatalog, EmptyTableOrFamily)
{
    std::vector<ReleaseChangelog> table = {{"2.0.0", "- b"}, {"1.0.0", "- a"}};
    EXPECT_EQ(versions(ReleaseChangelogCatalog::select({}, {}, table, "")), Versions{"2.0.0"});
    EXPECT_TRUE(ReleaseChangelogCatalog::select({}, {}, {}, "").empty());
    EXPECT_THROW(ReleaseChangelogCatalog::select({}, "1.0.0", {}, ""), BluetoothSdkError);
}

} // namespace
} // namespace vorlen
