# sorvel_parse: prints token dumps, syntax trees and re-printed source of Sorvel files.
add_executable(sorvel_parse ${CMAKE_CURRENT_SOURCE_DIR}/tools/sorvel_parse.cpp)
target_link_libraries(sorvel_parse PRIVATE sorvel)

# sorvel_check: loads programs into a virtual machine; prints the pruned program or the error.
add_executable(sorvel_check ${CMAKE_CURRENT_SOURCE_DIR}/tools/sorvel_check.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/EntryPoints.cpp)
target_link_libraries(sorvel_check PRIVATE sorvel)

# sorvel_bench: median parse and pass times of a bundled program or of given files. Run by
# hand; not a test.
add_executable(sorvel_bench ${CMAKE_CURRENT_SOURCE_DIR}/tools/sorvel_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/EntryPoints.cpp)
target_link_libraries(sorvel_bench PRIVATE sorvel)

# The bundled program, compiled into the benchmark as text.
set(_sorvel_bench_svl ${CMAKE_CURRENT_SOURCE_DIR}/tools/bench_program.svl)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sorvel_bench_svl})
file(READ ${_sorvel_bench_svl} SORVEL_BENCH_PROGRAM)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/sorvel_bench_program.cpp
  CONTENT "extern const char* const sorvel_bench_program;\nconst char* const sorvel_bench_program = R\"svl(@SORVEL_BENCH_PROGRAM@)svl\";\n" @ONLY)
target_sources(sorvel_bench PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/sorvel_bench_program.cpp)
