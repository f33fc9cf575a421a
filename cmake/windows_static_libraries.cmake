# The C libraries of the Windows build, as imported targets (vidloom::brotlidec,
# vidloom::brotlienc, vidloom::sodium, vidloom::zstd, vidloom::bz2,
# vidloom::zlib), all static, so vidloom.exe needs no DLL of theirs:
#   include(cmake/windows_static_libraries.cmake)
#   target_link_libraries(<target> PRIVATE vidloom::sodium)
# zlib is Debian's mingw-w64 package; the others are cross-built from Debian's
# sources into VIDLOOM_WINDOWS_DEPS by scripts/build-windows-deps.
set(VIDLOOM_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix CACHE PATH
    "Prefix of the cross-built static libraries (scripts/build-windows-deps)")
if(NOT EXISTS ${VIDLOOM_WINDOWS_DEPS}/versions)
  message(FATAL_ERROR "no cross-built libraries in ${VIDLOOM_WINDOWS_DEPS}: "
                      "run scripts/build-windows-deps ${CMAKE_BINARY_DIR} (scripts/build-windows does)")
endif()

# vidloom_static_library(<name> <archive path> [<dependency>...]), headers in the prefix.
function(vidloom_static_library name archive)
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "${archive} is missing: run scripts/build-windows-deps ${CMAKE_BINARY_DIR} again")
  endif()
  add_library(vidloom::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(vidloom::${name} PROPERTIES
    IMPORTED_LOCATION ${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${VIDLOOM_WINDOWS_DEPS}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

set(vidloom_deps_lib ${VIDLOOM_WINDOWS_DEPS}/lib)
vidloom_static_library(brotlicommon ${vidloom_deps_lib}/libbrotlicommon.a)
vidloom_static_library(brotlidec ${vidloom_deps_lib}/libbrotlidec.a vidloom::brotlicommon)
vidloom_static_library(brotlienc ${vidloom_deps_lib}/libbrotlienc.a vidloom::brotlicommon)
vidloom_static_library(sodium ${vidloom_deps_lib}/libsodium.a)
# Without it, sodium.h declares every function as imported from a DLL.
set_target_properties(vidloom::sodium PROPERTIES INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
vidloom_static_library(zstd ${vidloom_deps_lib}/libzstd.a)
vidloom_static_library(bz2 ${vidloom_deps_lib}/libbz2.a)

# Debian's libz-mingw-w64-dev, whose header is on the compiler's own path; the
# archive by name, as the import library of zlib1.dll lies beside it.
find_library(VIDLOOM_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
vidloom_static_library(zlib ${VIDLOOM_ZLIB_ARCHIVE})
