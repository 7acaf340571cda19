#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorlen::example {

// Call before the Qt application goes. Under a virtual display Qt loads Mesa's OpenGL driver for the windows, and the
// driver keeps a few blocks that only its own data points at; closing the display at exit unloads it, so the leak
// check then finds those blocks unreferenced, allocated from a library no longer there (or from whichever library now
// lies at that address). Kept loaded to the end of the process, they stay the driver's, and a leak of ours still shows.
inline void keepOpenGLDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("/dri/") != std::string_view::npos || path.find("libgallium") != std::string_view::npos)
                static_cast<std::vector<std::string>*>(found)->emplace_back(path);
            return 0;
        },
        &drivers);
    // Outside the walk, which holds the loader's lock.
    for (const auto& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace vorlen::example
