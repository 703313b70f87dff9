# The camera response files the tone-mapping node names: the default dscs315.txt and the other
# film names the Cinema 4D plug-in offers, all generated with synthetic curves (the system
# python3; no packages needed). The generator owns the list of names.
set(camera_response_generator ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_camera_response.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${camera_response_generator})
execute_process(COMMAND /usr/bin/python3 ${camera_response_generator} --list
  OUTPUT_VARIABLE camera_response_names OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE camera_response_result)
if(NOT camera_response_result EQUAL 0)
  message(FATAL_ERROR "make_camera_response.py --list failed: ${camera_response_result}")
endif()
string(REPLACE "\n" ";" camera_response_names "${camera_response_names}")
set(VELTRA_CAMERA_RESPONSE_DIR ${VELTRA_DATA_DIR}/camera_response_functions)
set(VELTRA_CAMERA_RESPONSE_FILE ${VELTRA_CAMERA_RESPONSE_DIR}/dscs315.txt)
set(camera_response_files)
foreach(name ${camera_response_names})
  list(APPEND camera_response_files ${VELTRA_CAMERA_RESPONSE_DIR}/${name})
endforeach()
add_custom_command(
  OUTPUT ${camera_response_files}
  COMMAND /usr/bin/python3 ${camera_response_generator} ${VELTRA_CAMERA_RESPONSE_DIR}
  DEPENDS ${camera_response_generator}
  COMMENT "Generating data/camera_response_functions/"
  VERBATIM)
add_custom_target(camera_response_data ALL DEPENDS ${camera_response_files})

if(TARGET render_camera_CameraToneMapper_test)
  add_dependencies(render_camera_CameraToneMapper_test camera_response_data)
endif()
if(TARGET render_camera_ToneMapper_test)
  add_dependencies(render_camera_ToneMapper_test camera_response_data)
endif()
if(TARGET render_camera_RenderSettingsBuilder_test)
  add_dependencies(render_camera_RenderSettingsBuilder_test camera_response_data)
endif()
