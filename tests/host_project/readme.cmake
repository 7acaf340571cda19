# What a reader of README.md would type: its fenced blocks, found by their first line or by the heading before them.

# A machine without Bluetooth: no backend chosen, and a system bus address where none runs.
function(readme_plain_machine work)
    unset(ENV{VORLEN_BLUETOOTH})
    set(ENV{DBUS_SYSTEM_BUS_ADDRESS} "unix:path=${work}/no-system-bus")
endfunction()

# The body of the first block of `readme` that opens with `fence` at or after `from`, with <prefix> filled in.
function(readme_block readme from fence prefix out)
    file(READ "${readme}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md has no ${from}")
    endif()
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" "${fence}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md has no ${fence} block after ${from}")
    endif()
    string(LENGTH "${fence}\n" skip)
    math(EXPR at "${at} + ${skip}")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" "\n```" end)
    string(SUBSTRING "${text}" 0 ${end} block)
    string(REPLACE "<prefix>" "${prefix}" block "${block}")
    set(${out} "${block}\n" PARENT_SCOPE)
endfunction()

# Runs the README's shell block in `dir`, line by line as a reader would, stopping at the first failure.
function(readme_run_block block dir script)
    file(WRITE "${script}" "set -e\n${block}")
    execute_process(COMMAND sh -x "${script}" WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err TIMEOUT 600)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the README's commands failed in ${dir} (${rc}):\n${out}\n${err}")
    endif()
    message(STATUS "${out}")
endfunction()
