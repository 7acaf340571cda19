# Every third-party library the kit uses, found once so that the package
# configuration can find the same ones for a host project.
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET GLOBAL libexif)
pkg_check_modules(LC3 REQUIRED IMPORTED_TARGET GLOBAL lc3)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET GLOBAL opus)
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET GLOBAL duktape)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
# BlueZ over D-Bus, for real adapters; optional.
find_package(sdbus-c++ 1.2 QUIET)
