# The black-body colour table is committed as BlackBodyTable.cpp; the generator is built with
# everything else (a test reruns its computation) and the target below rewrites the file.
add_executable(make_black_body_table ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_black_body_table.cpp)
target_include_directories(make_black_body_table PRIVATE ${PROJECT_SOURCE_DIR})

add_custom_target(veltra_regenerate_black_body_table
  COMMAND make_black_body_table ${CMAKE_CURRENT_SOURCE_DIR}/BlackBodyTable.cpp
  DEPENDS make_black_body_table
  COMMENT "Regenerating render/camera/BlackBodyTable.cpp")
