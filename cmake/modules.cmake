# What the application's modules are built on, and the modules themselves as
# one static library: shared by the main build and the fuzz build (tests/fuzz).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)

set(TAVELO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# tavelo_modules(NAME VERSION): src/ without main.cpp. Update settings come
# from TAVELO_UPDATER_ENDPOINT and TAVELO_UPDATER_PUBKEY.
function(tavelo_modules name version)
  file(GLOB sources CONFIGURE_DEPENDS ${TAVELO_ROOT}/src/*.cpp)
  list(REMOVE_ITEM sources ${TAVELO_ROOT}/src/main.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${TAVELO_ROOT}/src)
  target_compile_definitions(${name} PUBLIC TAVELO_VERSION="${version}"
    PRIVATE TAVELO_UPDATER_ENDPOINT="${TAVELO_UPDATER_ENDPOINT}" TAVELO_UPDATER_PUBKEY="${TAVELO_UPDATER_PUBKEY}")
  target_link_libraries(${name} PUBLIC
    fw SQLite::SQLite3 nlohmann_json::nlohmann_json CURL::libcurl
    OpenSSL::Crypto fmt::fmt PkgConfig::BROTLI PkgConfig::PORTAUDIO Threads::Threads)
endfunction()
