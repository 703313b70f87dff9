# The shipped settings defaults, read from the program directory by Settings::load.
set(VELTRA_DEFAULT_SETTINGS ${CMAKE_BINARY_DIR}/bin/default_settings.xml)
add_custom_command(
  OUTPUT ${VELTRA_DEFAULT_SETTINGS}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/default_settings.xml ${VELTRA_DEFAULT_SETTINGS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/default_settings.xml
  COMMENT "Copying default_settings.xml"
  VERBATIM)
add_custom_target(default_settings ALL DEPENDS ${VELTRA_DEFAULT_SETTINGS})

if(TARGET scene_io_Settings_test)
  add_dependencies(scene_io_Settings_test default_settings)
endif()
