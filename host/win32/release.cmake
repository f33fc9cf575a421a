# The release of the Windows program: a Release build ships vidloom.exe
# stripped, and the target `msi` makes its Windows Installer package with
# wixl (msitools) from resources/windows/vidloom.wxs:
#
#   cmake -S . -B FOLDER -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release ... && cmake --build FOLDER --target msi
#
# gives FOLDER/vidloom_VERSION_x64.msi: vidloom.exe and WebView2Loader.dll in
# Program Files\Vidloom, a Start-menu shortcut with the program's icon, the
# numeric MAJOR.MINOR.PATCH of VIDLOOM_VERSION as its product version.

target_link_options(vidloom PRIVATE $<$<CONFIG:Release>:-s>)

find_program(VIDLOOM_WIXL wixl)
find_program(VIDLOOM_MSIINFO msiinfo)
find_program(VIDLOOM_MSIBUILD msibuild)
if(NOT VIDLOOM_WIXL OR NOT VIDLOOM_MSIINFO OR NOT VIDLOOM_MSIBUILD)
  message(STATUS "wixl, msiinfo or msibuild not found (package msitools): no target msi")
elseif(NOT VIDLOOM_WITH_WEBVIEW2)
  message(STATUS "no WebView2 SDK, so no WebView2Loader.dll to ship: no target msi")
else()
  set(vidloom_msi_files ${CMAKE_BINARY_DIR}/msi-files)
  set(VIDLOOM_MSI ${CMAKE_BINARY_DIR}/vidloom_${VIDLOOM_VERSION}_x64.msi)
  # wixl takes the files from the folder of the .wxs file, so all four meet
  # in a folder of their own.
  add_custom_command(
    OUTPUT ${VIDLOOM_MSI}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${vidloom_msi_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vidloom_msi_files}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vidloom> ${CMAKE_BINARY_DIR}/WebView2Loader.dll ${VIDLOOM_ICON}
            ${PROJECT_SOURCE_DIR}/resources/windows/vidloom.wxs ${vidloom_msi_files}
    COMMAND ${CMAKE_COMMAND} -E chdir ${vidloom_msi_files}
            ${VIDLOOM_WIXL} -a x64 -D Version=${PROJECT_VERSION} -o ${VIDLOOM_MSI}.part vidloom.wxs
    COMMAND ${CMAKE_COMMAND} -DMSI=${VIDLOOM_MSI}.part -DMSIINFO=${VIDLOOM_MSIINFO} -DMSIBUILD=${VIDLOOM_MSIBUILD}
            -P ${PROJECT_SOURCE_DIR}/host/win32/msi_upgrade_table.cmake
    COMMAND ${CMAKE_COMMAND} -E rename ${VIDLOOM_MSI}.part ${VIDLOOM_MSI}
    DEPENDS vidloom ${CMAKE_BINARY_DIR}/WebView2Loader.dll ${VIDLOOM_ICON} ${PROJECT_SOURCE_DIR}/resources/windows/vidloom.wxs
            ${PROJECT_SOURCE_DIR}/host/win32/msi_upgrade_table.cmake
    COMMENT "Building the Windows Installer package vidloom_${VIDLOOM_VERSION}_x64.msi"
    VERBATIM)
  add_custom_target(msi DEPENDS ${VIDLOOM_MSI})
endif()
