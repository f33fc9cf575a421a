# The asset store is generated from content folders at build time; they are
# never read at run time. Adding or changing a content file re-runs the tool.
#
#   include(cmake/vidloom_asset_store.cmake)
#   vidloom_asset_store(<target> <folder>...)
# builds a library that defines `compiled_asset_store()` from the files of the
# folders (later folders add files or replace those of earlier ones). It needs
# an executable target `embed_assets` that runs on the build machine (the
# generator, tools/embed_assets) and the portable content library
# `vidloom_content`. The program's store is `vidloom_asset_store` from
# content/web/.
function(vidloom_asset_store target)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}-content)
  set(data ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.cpp)
  set(files)
  set(copies)
  foreach(folder ${ARGN})
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND files ${folder_files})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} ${stage})
  endforeach()
  # The list of files is written only when it changes, so removing a file
  # rebuilds the store as adding or changing one does.
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.files)
  string(REPLACE ";" "\n" listing_text "${files}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "${listing_text}\n")
  add_custom_command(
    OUTPUT ${data}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND embed_assets ${stage} ${data}
    DEPENDS embed_assets ${files} ${listing}
    COMMENT "Compressing the content files into the asset store ${target}"
    VERBATIM)
  # Object files go straight into each program, ahead of the libraries that use them.
  add_library(${target} OBJECT ${data} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../content/compiled_store.cpp)
  target_link_libraries(${target} PUBLIC vidloom_content)
endfunction()
