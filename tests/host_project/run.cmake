# Builds and runs the example host against the installed kit with the README's CMake commands, typed in a copy of
# the source folder on a machine without Bluetooth, and with no sanitizer flags.
include("${CMAKE_CURRENT_LIST_DIR}/readme.cmake")
set(prefix "${WORK}/prefix")
set(root "${WORK}/cmake-route")
file(REMOVE_RECURSE "${root}")
file(COPY "${HOST_SOURCE}" DESTINATION "${root}/examples")

readme_plain_machine("${WORK}")
readme_block("${README}" "### The example host" "```sh" "${prefix}" commands)
readme_run_block("${commands}" "${root}" "${WORK}/cmake-route.sh")
