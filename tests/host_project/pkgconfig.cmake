# Builds the example host as one file with the README's pkg-config commands, typed in a copy of examples/host on a
# machine without Bluetooth, and runs it. The flags name one include folder, the prefix's include/ (only vorlen/).
include("${CMAKE_CURRENT_LIST_DIR}/readme.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/pkgconfig_flags.cmake")
set(prefix "${WORK}/prefix")
set(dir "${WORK}/pkgconfig-route/host")
file(REMOVE_RECURSE "${WORK}/pkgconfig-route")
file(COPY "${HOST_SOURCE}/" DESTINATION "${dir}")

pkgconfig_flags(vorlen-bluetooth-sdk "${prefix}" flags)

readme_plain_machine("${WORK}")
readme_block("${README}" "With pkg-config, from `examples/host/`:" "```sh" "${prefix}" commands)
readme_run_block("${commands}" "${dir}" "${WORK}/pkgconfig-route.sh")
