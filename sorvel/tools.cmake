# sorvel_parse: prints token dumps, syntax trees and re-printed source of Sorvel files.
add_executable(sorvel_parse ${CMAKE_CURRENT_SOURCE_DIR}/tools/sorvel_parse.cpp)
target_link_libraries(sorvel_parse PRIVATE sorvel)
