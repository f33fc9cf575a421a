# The libraries the modules link, under one set of names on both platforms:
# vidloom::brotlidec, vidloom::brotlienc, vidloom::sodium, vidloom::zlib,
# vidloom::bz2, vidloom::zstd and vidloom::nlohmann_json. On Linux they are
# Debian's packages; the Windows build links static copies of its own
# (windows_static_libraries.cmake).
#   include(cmake/vidloom_libraries.cmake)
#   target_link_libraries(<target> PRIVATE vidloom::sodium)
find_package(Threads REQUIRED)

if(WIN32)
  # The build-machine scripts the Windows build runs (icons, fixtures, tests).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_static_libraries.cmake)
  # nlohmann-json is header-only: Debian's copy serves, seen through a folder
  # of its own so that no other Linux header is on the include path.
  find_path(VIDLOOM_NLOHMANN_JSON nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/header-only)
  file(CREATE_LINK ${VIDLOOM_NLOHMANN_JSON}/nlohmann ${CMAKE_BINARY_DIR}/header-only/nlohmann SYMBOLIC)
  add_library(vidloom::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(vidloom::nlohmann_json PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/header-only
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/header-only)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec libbrotlienc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# vidloom_library_name(<name> <target>): vidloom::<name> stands for <target>.
function(vidloom_library_name name target)
  add_library(vidloom::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(vidloom::${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${target})
endfunction()
vidloom_library_name(brotlidec PkgConfig::BROTLI)
vidloom_library_name(brotlienc PkgConfig::BROTLI)
vidloom_library_name(sodium PkgConfig::SODIUM)
vidloom_library_name(zstd PkgConfig::ZSTD)
vidloom_library_name(zlib ZLIB::ZLIB)
vidloom_library_name(bz2 BZip2::BZip2)
vidloom_library_name(nlohmann_json nlohmann_json::nlohmann_json)
