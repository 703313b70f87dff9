# The shipped themes go to config/themes below the program folder, where the theme loader
# looks for them.
file(GLOB_RECURSE veltra_theme_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}/themes ${CMAKE_CURRENT_LIST_DIR}/themes/*)
set(veltra_theme_outputs)
foreach(f ${veltra_theme_files})
  set(out ${CMAKE_BINARY_DIR}/bin/config/themes/${f})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/themes/${f} ${out}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/themes/${f}
    VERBATIM)
  list(APPEND veltra_theme_outputs ${out})
endforeach()
add_custom_target(veltra_themes ALL DEPENDS ${veltra_theme_outputs} COMMENT "Copying the themes beside the programs")
if(TARGET qt_controls_ThemeLoader_test)
  add_dependencies(qt_controls_ThemeLoader_test veltra_themes)
endif()
