# The VSL standard library is read at run time from the data folder beside the programs: a
# scene with shader parameters cannot be built without it.
set(VELTRA_VSL_STDLIB_FILES ${PROJECT_SOURCE_DIR}/data/VSL_stdlib.txt ${PROJECT_SOURCE_DIR}/data/VSL_stdlib_extra.txt)
set(VELTRA_VSL_STDLIB_STAMP ${CMAKE_CURRENT_BINARY_DIR}/vsl_stdlib.stamp)
add_custom_command(OUTPUT ${VELTRA_VSL_STDLIB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRA_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTRA_VSL_STDLIB_FILES} ${VELTRA_DATA_DIR}/
  COMMAND ${CMAKE_COMMAND} -E touch ${VELTRA_VSL_STDLIB_STAMP}
  DEPENDS ${VELTRA_VSL_STDLIB_FILES}
  COMMENT "Copying the VSL standard library beside the programs")
add_custom_target(vsl_stdlib ALL DEPENDS ${VELTRA_VSL_STDLIB_STAMP})
