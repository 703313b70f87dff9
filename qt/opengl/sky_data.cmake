# The realtime view's sky maps, made from the sun-and-sky model by tools/make_gl_sky_data.
add_executable(make_gl_sky_data ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_gl_sky_data.cpp)
target_link_libraries(make_gl_sky_data PRIVATE qt_opengl render_camera graphics core)
target_include_directories(make_gl_sky_data PRIVATE ${PROJECT_SOURCE_DIR})
set(gl_sky_files ${VELTRA_DATA_DIR}/gl_data/specular_refl_sky_no_sun_combined.exr)
foreach(i 0 1 2 3 4 5)
  list(APPEND gl_sky_files ${VELTRA_DATA_DIR}/gl_data/diffuse_sky_no_sun_${i}.exr)
endforeach()
add_custom_command(
  OUTPUT ${gl_sky_files}
  COMMAND make_gl_sky_data ${VELTRA_DATA_DIR}/gl_data
  DEPENDS make_gl_sky_data
  COMMENT "Generating data/gl_data (the realtime view's sky maps)"
  VERBATIM)
add_custom_target(gl_sky_data ALL DEPENDS ${gl_sky_files})
foreach(t qt_opengl_OpenGLEngine_test qt_opengl_OpenGLEngineInit_test qt_opengl_OpenGLEngineDraw_test
    qt_opengl_OpenGLEngineExampleScene_test)
  if(TARGET ${t})
    add_dependencies(${t} gl_sky_data shipped_data)
  endif()
endforeach()
