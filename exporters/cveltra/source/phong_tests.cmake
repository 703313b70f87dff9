# The Phong converter's material written by the scene writer and read back by the parser.
if(TARGET cveltra_source_PhongConverter_test)
  target_link_libraries(cveltra_source_PhongConverter_test PRIVATE scene_io)
endif()
