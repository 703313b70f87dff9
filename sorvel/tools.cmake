# sorvel_parse: prints token dumps, syntax trees and re-printed source of Sorvel files.
add_executable(sorvel_parse ${CMAKE_CURRENT_SOURCE_DIR}/tools/sorvel_parse.cpp)
target_link_libraries(sorvel_parse PRIVATE sorvel)

# Entry-point selection shared by the Sorvel programs here and bench/sorvel_bench.
add_library(sorvel_entry_points STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/EntryPoints.cpp)
target_include_directories(sorvel_entry_points PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
target_link_libraries(sorvel_entry_points PUBLIC sorvel)

# sorvel_check: loads programs into a virtual machine; prints the pruned program or the error.
add_executable(sorvel_check ${CMAKE_CURRENT_SOURCE_DIR}/tools/sorvel_check.cpp)
target_link_libraries(sorvel_check PRIVATE sorvel sorvel_entry_points)
