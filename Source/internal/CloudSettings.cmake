# Build settings of the cloud services. A build made for tests embeds no outside address and no analytics
# key, so no test run can reach an outside host; a release build turns VORLEN_CLOUD_SERVICES on and may
# replace each value.
if(NOT TARGET vorlen_internal)
    return()
endif()

if(VORLEN_BUILD_TESTS)
    set(_vorlen_cloud_default OFF)
else()
    set(_vorlen_cloud_default ON)
endif()
option(VORLEN_CLOUD_SERVICES "Embed the addresses of the vendor's cloud and analytics services" ${_vorlen_cloud_default})

set(VORLEN_CLOUD_API_BASE "https://api.vorlen.io" CACHE STRING "Vendor cloud API base address")
set(VORLEN_OTA_VERSION_BASE "https://ota.vorlen.io" CACHE STRING "Vendor OTA version endpoint")
set(VORLEN_FIRMWARE_HOST "https://firmware.vorlen.io/" CACHE STRING "Vendor firmware host root, ending in /")
set(VORLEN_OTA_MANIFEST "" CACHE STRING "This release's firmware manifest address")
set(VORLEN_OTA_MANIFEST_SHA256 "" CACHE STRING "SHA-256 of this release's firmware manifest")
set(VORLEN_POSTHOG_INGEST_HOST "https://us.i.posthog.com" CACHE STRING "Analytics ingestion address")
set(VORLEN_POSTHOG_PROJECT_KEY "" CACHE STRING "Analytics project key")
set(VORLEN_ANDROID_GROUP "com.vorlen" CACHE STRING "Group of the Android package")
set(VORLEN_RELEASE_FAMILY "3.5.0" CACHE STRING "Release family base version")
set(VORLEN_RELEASE_IDENTITY "3.5.0-dev.1503" CACHE STRING "Release identity")

set(_vorlen_commit "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _vorlen_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT _vorlen_commit MATCHES "^[0-9a-f]+$")
    string(REPEAT "0" 40 _vorlen_commit)
endif()
set(_vorlen_manifest_sha "${VORLEN_OTA_MANIFEST_SHA256}")
if(NOT _vorlen_manifest_sha MATCHES "^[0-9a-f]+$")
    string(REPEAT "0" 64 _vorlen_manifest_sha)
endif()

set(_vorlen_defs
    "VORLEN_RELEASE_FAMILY_BASE=\"${VORLEN_RELEASE_FAMILY}\""
    "VORLEN_RELEASE_IDENTITY=\"${VORLEN_RELEASE_IDENTITY}\""
    "VORLEN_SOURCE_COMMIT=\"${_vorlen_commit}\""
    "VORLEN_OTA_MANIFEST_SHA256=\"${_vorlen_manifest_sha}\""
    "VORLEN_ANDROID_GROUP_ID=\"${VORLEN_ANDROID_GROUP}\"")
if(VORLEN_CLOUD_SERVICES)
    list(APPEND _vorlen_defs
        "VORLEN_UPDATE_CHECK_URL=\"${VORLEN_CLOUD_API_BASE}/api/client/bluetooth-sdk/update-check\""
        "VORLEN_LEGACY_OTA_VERSION_URL=\"${VORLEN_OTA_VERSION_BASE}/prod_live_version.json\""
        "VORLEN_MTK_DOWNGRADE_BASE_URL=\"${VORLEN_FIRMWARE_HOST}\""
        "VORLEN_OTA_MANIFEST_URL=\"${VORLEN_OTA_MANIFEST}\""
        "VORLEN_POSTHOG_HOST=\"${VORLEN_POSTHOG_INGEST_HOST}\""
        "VORLEN_POSTHOG_API_KEY=\"${VORLEN_POSTHOG_PROJECT_KEY}\"")
endif()
target_compile_definitions(vorlen_internal PRIVATE ${_vorlen_defs})
