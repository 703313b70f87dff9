# The Mie phase tables are committed as MiePhaseTablesData.cpp (the generator needs numpy and
# scipy and runs for about a minute); the target below rewrites the file.
add_custom_target(veltra_regenerate_mie_tables
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_mie_tables.py ${CMAKE_CURRENT_SOURCE_DIR}/MiePhaseTablesData.cpp
  COMMENT "Regenerating render/materials/MiePhaseTablesData.cpp"
  VERBATIM)
