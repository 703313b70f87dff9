# Every file the repository ships under data/ goes to the same place under bin/data, beside the
# programs and tests, where they read it (the VSL standard library, the sky data, ...). Files
# the build makes itself (dirdata.bin, the ICC profiles, the camera response, data/obs) are
# written there by their own rules. Read-me files stay behind.
file(GLOB_RECURSE VELTRA_SHIPPED_DATA_FILES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/data ${PROJECT_SOURCE_DIR}/data/*)
list(FILTER VELTRA_SHIPPED_DATA_FILES EXCLUDE REGEX "(^|/)README[^/]*$")
set(VELTRA_SHIPPED_DATA_OUTPUTS "")
foreach(_file ${VELTRA_SHIPPED_DATA_FILES})
  add_custom_command(OUTPUT ${VELTRA_DATA_DIR}/${_file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/data/${_file} ${VELTRA_DATA_DIR}/${_file}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${_file}
    VERBATIM)
  list(APPEND VELTRA_SHIPPED_DATA_OUTPUTS ${VELTRA_DATA_DIR}/${_file})
endforeach()
add_custom_target(shipped_data ALL DEPENDS ${VELTRA_SHIPPED_DATA_OUTPUTS} COMMENT "Copying data/ beside the programs")
