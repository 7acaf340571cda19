#include "vorlen/g2/G2Driver.hpp"

namespace vorlen::g2 {

awaitable<void> G2::sendText(std::string)
{
    co_return;
}

awaitable<void> G2::sendTextWall(std::string)
{
    co_return;
}

awaitable<void> G2::sendDoubleTextWall(std::string, std::string)
{
    co_return;
}

awaitable<void> G2::sendPositionedText(std::string, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t, std::int32_t)
{
    co_return;
}

awaitable<void> G2::sendTextAt(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                               std::optional<std::int32_t>, std::optional<std::int32_t>, std::optional<std::int32_t>,
                               std::optional<std::int32_t>, std::optional<std::int32_t>, std::optional<std::int32_t>)
{
    co_return;
}

awaitable<void> G2::drawLayoutText(std::string, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::string, std::optional<std::string>)
{
    co_return;
}

} // namespace vorlen::g2
