# The microfacet tables are committed as MicrofacetTablesData.cpp; the generator is built with
# everything else (a test reruns some of its rows) and the target below rewrites the file.
add_executable(make_microfacet_tables ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_microfacet_tables.cpp)
target_link_libraries(make_microfacet_tables PRIVATE render_geometry)

add_custom_target(veltra_regenerate_microfacet_tables
  COMMAND make_microfacet_tables ${CMAKE_CURRENT_SOURCE_DIR}/MicrofacetTablesData.cpp
  DEPENDS make_microfacet_tables
  COMMENT "Regenerating render/materials/MicrofacetTablesData.cpp")
