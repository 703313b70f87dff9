# The CIE 1964 10-degree table is committed as CIEColourMatching1964.cpp; the target below
# rewrites it from its generator (the system python3; no packages needed).
add_custom_target(veltra_regenerate_cie_1964_table
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_cie_1964_table.py ${CMAKE_CURRENT_SOURCE_DIR}/CIEColourMatching1964.cpp
  COMMENT "Regenerating render/spectral/CIEColourMatching1964.cpp"
  VERBATIM)
