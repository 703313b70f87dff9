# The GL entry-point table, written at build time from the Khronos core-profile header of the
# system's GL development files by tools/make_gl_entry_points.py.
find_file(VELTRA_GLCOREARB_HEADER GL/glcorearb.h)
if(NOT VELTRA_GLCOREARB_HEADER)
  message(FATAL_ERROR "GL/glcorearb.h not found: install the GL development files (Debian: libgl-dev)")
endif()
set(gl_table_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(gl_table_header ${gl_table_dir}/qt/opengl/GLEntryPoints.h)
set(gl_table_source ${gl_table_dir}/qt/opengl/GLEntryPointTable.cpp)
add_custom_command(
  OUTPUT ${gl_table_header} ${gl_table_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gl_table_dir}/qt/opengl
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_gl_entry_points.py
    ${VELTRA_GLCOREARB_HEADER} ${gl_table_header} ${gl_table_source}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_gl_entry_points.py ${VELTRA_GLCOREARB_HEADER}
  COMMENT "Generating the GL entry-point table"
  VERBATIM)
add_custom_target(qt_opengl_entry_points DEPENDS ${gl_table_header} ${gl_table_source})
target_sources(qt_opengl PRIVATE ${gl_table_header} ${gl_table_source})
target_include_directories(qt_opengl PUBLIC ${gl_table_dir})
add_dependencies(qt_opengl qt_opengl_entry_points)
