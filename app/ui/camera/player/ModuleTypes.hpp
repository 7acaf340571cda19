#pragma once

namespace vorlen::example {

// The module's C++ types register themselves from a static library; a program that shows the screens calls this
// once so the linker keeps that registration.
void keepModuleTypes();

} // namespace vorlen::example
