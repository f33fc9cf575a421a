# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all:
# fortified C library calls, a strong stack protector, checked format
# strings, and relocations made read-only and bound at start (relro, bind
# now). Only optimised builds get them (fortification needs the optimiser);
# the sanitizer and fuzzing builds bring checks of their own, and the Windows
# build is a project of its own. A release build without dpkg-buildflags is
# refused, so that no release ships without them.
option(VIDLOOM_HARDENING "Build optimised configurations with Debian's hardening flags" ON)
# Whether this build has them, for the packaging tests.
set(VIDLOOM_HARDENED OFF)

if(VIDLOOM_HARDENING AND NOT WIN32 AND NOT VIDLOOM_SANITIZE AND NOT VIDLOOM_BUILD_FUZZERS
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  find_program(VIDLOOM_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT VIDLOOM_DPKG_BUILDFLAGS)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
      message(FATAL_ERROR "a release build needs dpkg-buildflags (Debian: dpkg-dev) for its hardening flags")
    endif()
    message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  else()
    # The build type chooses optimisation and debug information, and file
    # names stay as they are; dpkg-buildflags adds only the hardening.
    set(hardening_environment
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
      "DEB_CFLAGS_MAINT_STRIP=-g -O2" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2")
    foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${hardening_environment} ${VIDLOOM_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
      endif()
      separate_arguments(hardening_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    foreach(flag ${hardening_CPPFLAGS})
      add_compile_options(${flag})
    endforeach()
    foreach(flag ${hardening_CFLAGS})
      add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
    endforeach()
    foreach(flag ${hardening_CXXFLAGS})
      add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
    endforeach()
    add_link_options(${hardening_LDFLAGS})
    set(VIDLOOM_HARDENED ON)
    string(JOIN " " shown ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS})
    message(STATUS "Debian hardening flags: ${shown}")
    unset(hardening_environment)
  endif()
endif()
