# The page programming interface on the host side: page commands and page
# events. Portable; the shell feeds it the messages local pages post.
add_library(vidloom_page_api STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_events.cpp)
target_link_libraries(vidloom_page_api PUBLIC vidloom_content nlohmann_json::nlohmann_json)
