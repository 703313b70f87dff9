# The converters' materials written by the scene writer and read back by the parser: the test
# program links the scene reader, the plug-in library does not.
if(TARGET cveltra_source_MaterialConverters_test)
  target_link_libraries(cveltra_source_MaterialConverters_test PRIVATE scene_io)
endif()
