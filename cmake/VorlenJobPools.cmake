# Job pools that keep a build within the machine's memory, whatever -j asks for. Peaks seen: a sanitized compile takes
# up to 0.8 GB; linking a sanitized program against the static kit up to 4.3 GB, against the shared kit or linking
# one of its libraries up to 0.7 GB; the optimised app without sanitizers 1.7 GB. Links get at most a quarter of the
# memory (one at least), the compiles what is left. VORLEN_LINK_JOBS and VORLEN_COMPILE_JOBS set the pools instead.
set(VORLEN_LINK_JOBS "" CACHE STRING "How many programs Ninja links at once (empty: by the memory)")
set(VORLEN_COMPILE_JOBS "" CACHE STRING "How many sources Ninja compiles at once (empty: by the memory)")

cmake_host_system_information(RESULT vorlen_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
if(VORLEN_SANITIZE OR VORLEN_SANITIZE_THREAD OR VORLEN_FUZZ)
    set(vorlen_compile_mib 1024)
    if(VORLEN_SHARED_LIBS)
        set(vorlen_link_mib 1024)
    else()
        set(vorlen_link_mib 4608)
    endif()
else()
    set(vorlen_compile_mib 768)
    set(vorlen_link_mib 2048)
endif()
# What the system and the tests that run beside a build need.
math(EXPR vorlen_usable_mib "${vorlen_memory_mib} - 1024")

set(vorlen_link_jobs "${VORLEN_LINK_JOBS}")
if(NOT vorlen_link_jobs)
    math(EXPR vorlen_link_jobs "${vorlen_usable_mib} / 4 / ${vorlen_link_mib}")
    if(vorlen_link_jobs LESS 1)
        set(vorlen_link_jobs 1)
    endif()
endif()
set(vorlen_compile_jobs "${VORLEN_COMPILE_JOBS}")
if(NOT vorlen_compile_jobs)
    math(EXPR vorlen_compile_jobs
         "(${vorlen_usable_mib} - ${vorlen_link_jobs} * ${vorlen_link_mib}) / ${vorlen_compile_mib}")
    if(vorlen_compile_jobs LESS 1)
        set(vorlen_compile_jobs 1)
    endif()
endif()
message(STATUS "Job pools for ${vorlen_memory_mib} MiB: ${vorlen_compile_jobs} compiles, ${vorlen_link_jobs} links")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS vorlen_link=${vorlen_link_jobs} vorlen_compile=${vorlen_compile_jobs})
set(CMAKE_JOB_POOL_LINK vorlen_link)
set(CMAKE_JOB_POOL_COMPILE vorlen_compile)
