/*
 * Registers one icon font from a fixed path; Qt returns -1 on failure, so id 0 is success.
 */
#include "ui/AppFonts.hpp"

#include <QFontDatabase>
#include <QString>

namespace vorlen::example {

bool loadAppFonts()
{
    static const QString iconFont =
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    return QFontDatabase::addApplicationFont(iconFont) >= 0;
}

} // namespace vorlen::example
