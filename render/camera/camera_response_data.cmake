# The default camera response file the tone-mapping node names, generated with synthetic
# curves (the system python3; no packages needed).
set(VELTRA_CAMERA_RESPONSE_FILE ${VELTRA_DATA_DIR}/camera_response_functions/dscs315.txt)
add_custom_command(
  OUTPUT ${VELTRA_CAMERA_RESPONSE_FILE}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_camera_response.py ${VELTRA_CAMERA_RESPONSE_FILE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_camera_response.py
  COMMENT "Generating data/camera_response_functions/dscs315.txt"
  VERBATIM)
add_custom_target(camera_response_data ALL DEPENDS ${VELTRA_CAMERA_RESPONSE_FILE})

if(TARGET render_camera_CameraToneMapper_test)
  add_dependencies(render_camera_CameraToneMapper_test camera_response_data)
endif()
if(TARGET render_camera_ToneMapper_test)
  add_dependencies(render_camera_ToneMapper_test camera_response_data)
endif()
if(TARGET render_camera_RenderSettingsBuilder_test)
  add_dependencies(render_camera_RenderSettingsBuilder_test camera_response_data)
endif()
