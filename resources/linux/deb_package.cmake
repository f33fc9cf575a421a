# The Debian package of the program: `cpack -G DEB` in a build folder (or
# `cpack` alone) writes vidloom_<version>_<architecture>.deb. Library
# dependencies come from dpkg-shlibdeps; the engine's playback plug-ins are
# named by hand, since the engine loads them at run time and no linker sees
# them: without them the website's H.264, AAC, AV1 and Opus streams do not
# play.
include(GNUInstallDirs)

set(VIDLOOM_PACKAGE_MAINTAINER "Vidloom maintainers <maintainers@vidloom.invalid>" CACHE STRING
    "Maintainer field of the Debian package: a name and an address in angle brackets")


set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidloom)
set(CPACK_PACKAGE_VENDOR Vidloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VIDLOOM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unofficial desktop client for YouTube")
set(CPACK_PACKAGE_DESCRIPTION
    "Vidloom shows the YouTube website in a window of its own, behind a short
splash screen. Browser shortcuts, the middle click and the context menu are
taken away from the page, sign-in and cookies are kept between runs, and the
program keeps itself up to date.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VIDLOOM_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_strip.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# A pre-release sorts below its release in Debian's order only with a tilde:
# 1.3.0-rc.1 becomes 1.3.0~rc.1. Hyphens inside the pre-release part are
# then still allowed, since the package carries a revision.
string(REGEX REPLACE "^([0-9]+\\.[0-9]+\\.[0-9]+)-" "\\1~" deb_version "${VIDLOOM_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${deb_version})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

# Debian wants a copyright file and a changelog beside every package's files.
# The changelog holds one entry, for this version, dated when the build was
# configured (or at SOURCE_DATE_EPOCH when that is set).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${CMAKE_BINARY_DIR}/deb/changelog.Debian)
file(CONFIGURE OUTPUT ${changelog} CONTENT "vidloom (${deb_version}-1) unstable; urgency=medium

  * Vidloom ${VIDLOOM_VERSION}.

 -- ${VIDLOOM_PACKAGE_MAINTAINER}  ${changelog_date}
")
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND gzip -9 -n -f -k ${changelog}
  DEPENDS ${changelog}
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(vidloom_deb_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded at run time, so dpkg-shlibdeps cannot see it, and a build
# without the self-update never loads it; the engine starts bubblewrap and
# xdg-dbus-proxy for the sandbox of its page processes. The engine links
# GStreamer's base libraries, but its audio and video converters and the Opus
# and Vorbis decoders are plug-ins of gstreamer1.0-plugins-base, which only
# WebKitGTK's recommendations name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, bubblewrap, xdg-dbus-proxy")
if(VIDLOOM_SELF_UPDATE)
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85), ")
  # The self-update installs its package through /usr/bin/pkexec when the
  # program does not run as root; without it the update fails with that cause.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
endif()

include(CPack)
