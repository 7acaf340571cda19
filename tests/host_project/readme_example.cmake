# Compiles the README's inline host with the installed kit's pkg-config flags and runs it on a machine without
# Bluetooth: the scan of real glasses is refused, the simulated glasses connect.
include("${CMAKE_CURRENT_LIST_DIR}/readme.cmake")
set(prefix "${WORK}/prefix")
set(dir "${WORK}/readme-example")
file(REMOVE_RECURSE "${dir}")
readme_block("${README}" "### A host in a few lines" "```cpp" "${prefix}" source)
file(WRITE "${dir}/host.cpp" "${source}")

set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
readme_plain_machine("${WORK}")
readme_run_block("${CXX} -std=c++20 -Wall -Wextra -Werror host.cpp -o host $(${PKG_CONFIG} --cflags --libs vorlen-bluetooth-sdk)
./host > out.txt
" "${dir}" "${WORK}/readme-example.sh")
file(READ "${dir}/out.txt" out)
if(NOT out MATCHES "no scan: " OR NOT out MATCHES "simulated glasses connected")
    message(FATAL_ERROR "the README's host printed:\n${out}")
endif()
