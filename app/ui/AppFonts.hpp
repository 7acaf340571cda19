#pragma once

namespace vorlen::example {

// Registers the icon font with Qt: it is installed without a fontconfig entry, so Qt would not find it by name.
// Call after the Qt application exists. Returns false when the font file is missing (icons then show as text).
bool loadAppFonts();

} // namespace vorlen::example
