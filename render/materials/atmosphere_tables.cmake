# The atmosphere's air density and ozone cross-section tables are committed as
# AtmosphereTablesData.cpp (the generator needs numpy and scipy); the target below rewrites it.
add_custom_target(veltra_regenerate_atmosphere_tables
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_atmosphere_tables.py ${CMAKE_CURRENT_SOURCE_DIR}/AtmosphereTablesData.cpp
  COMMENT "Regenerating render/materials/AtmosphereTablesData.cpp"
  VERBATIM)
