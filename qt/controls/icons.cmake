# The icons and the logos are drawn at build time by veltra_make_icons and compiled into the
# GUI's lower library as the resources ":/veltra/resources/...".
add_executable(veltra_make_icons ${CMAKE_CURRENT_LIST_DIR}/tools/make_icons.cpp)
target_link_libraries(veltra_make_icons PRIVATE Qt5::Gui)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
# The tool-bar icons and the attribute panel's history buttons, drawn for each theme.
set(theme_icon_names open close render pause stop save options network pick_mat pick_obj pick_pixel
  local_material_database material_database upload_mat assign_material region
  history_arrow_left history_arrow_right history_arrow_left_disabled history_arrow_right_disabled)
set(icon_files ${icon_dir}/resources/veltra_renderer_logo.png ${icon_dir}/resources/VeltraLogo.png
  ${icon_dir}/resources/veltra.png ${icon_dir}/resources/Veltra_500_light_background.png)
foreach(theme default dark)
  foreach(n ${theme_icon_names})
    list(APPEND icon_files ${icon_dir}/resources/${theme}/${n}.png)
  endforeach()
endforeach()
foreach(n arrow-down filter_material filter_medium filter_geometry magnifier close_x_icon link paint_bucket
    spectrum_rgb spectrum_blackbody spectrum_uniform spectrum_peak spectrum_regtab checkerboard shader_20x20)
  list(APPEND icon_files ${icon_dir}/resources/${n}.png)
endforeach()
foreach(theme default dark)
  list(APPEND icon_files ${icon_dir}/resources/${theme}/link_stripes.png)
endforeach()
foreach(theme default dark)
  foreach(n new_mat new_med add_icon update)
    list(APPEND icon_files ${icon_dir}/resources/${theme}/${n}.png)
  endforeach()
endforeach()
# The render queue's buttons, status icons and current-item marker.
foreach(n arrow-up rendering paused stopped success failure queue-current)
  list(APPEND icon_files ${icon_dir}/resources/${n}.png)
endforeach()
# The view's camera movement buttons.
foreach(n rotate pan zoom)
  list(APPEND icon_files ${icon_dir}/resources/${n}.png)
endforeach()
set(qrc "<RCC>\n  <qresource prefix=\"/veltra\">\n")
foreach(f ${icon_files})
  file(RELATIVE_PATH rel ${icon_dir} ${f})
  string(APPEND qrc "    <file>${rel}</file>\n")
endforeach()
string(APPEND qrc "  </qresource>\n</RCC>\n")
file(MAKE_DIRECTORY ${icon_dir})
file(CONFIGURE OUTPUT ${icon_dir}/veltra_icons.qrc CONTENT "${qrc}")
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:veltra_make_icons> ${icon_dir}
  DEPENDS veltra_make_icons
  COMMENT "Drawing the GUI icons")
qt5_add_resources(icon_sources ${icon_dir}/veltra_icons.qrc)
set_source_files_properties(${icon_sources} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(qt_controls PRIVATE ${icon_sources})
