# The noise permutations and cell values are committed generated data
# (graphics/NoiseTables.cpp); veltra_regenerate_noise_tables rewrites them with their
# generator, which always writes the same file.
add_custom_target(veltra_regenerate_noise_tables
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_noise_tables.py ${CMAKE_CURRENT_SOURCE_DIR}/NoiseTables.cpp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_noise_tables.py
  COMMENT "Regenerating graphics/NoiseTables.cpp"
  VERBATIM)
