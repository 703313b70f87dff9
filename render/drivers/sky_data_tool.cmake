# The program that made data/skydata (see data/skydata/README.md): the sky-data generator and
# converter at a chosen sample count. Built with everything else, run by hand.
add_executable(make_sky_data ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_sky_data.cpp)
target_include_directories(make_sky_data PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(make_sky_data PRIVATE render_drivers)
add_dependencies(make_sky_data veltra_font sobol_dirdata)

# The shipped sky data goes beside the programs, where the captured sky reads it.
file(GLOB VELTRA_SKY_DATA_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/skydata/*.sky)
if(VELTRA_SKY_DATA_FILES)
  set(VELTRA_SKY_DATA_STAMP ${CMAKE_CURRENT_BINARY_DIR}/sky_data.stamp)
  add_custom_command(OUTPUT ${VELTRA_SKY_DATA_STAMP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRA_DATA_DIR}/skydata
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTRA_SKY_DATA_FILES} ${VELTRA_DATA_DIR}/skydata/
    COMMAND ${CMAKE_COMMAND} -E touch ${VELTRA_SKY_DATA_STAMP}
    DEPENDS ${VELTRA_SKY_DATA_FILES}
    COMMENT "Copying data/skydata beside the programs")
  add_custom_target(sky_data ALL DEPENDS ${VELTRA_SKY_DATA_STAMP})
endif()

# The tool tests run one generator step: they need the font and the direction numbers.
if(TARGET render_drivers_SkyDataTools_test)
  add_dependencies(render_drivers_SkyDataTools_test veltra_font sobol_dirdata)
endif()
