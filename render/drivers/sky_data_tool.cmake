# The program that made data/skydata (see data/skydata/README.md): the sky-data generator and
# converter at a chosen sample count. Built with everything else, run by hand.
add_executable(make_sky_data ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_sky_data.cpp)
target_include_directories(make_sky_data PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(make_sky_data PRIVATE render_drivers)
add_dependencies(make_sky_data veltra_font sobol_dirdata)

# The tool tests run one generator step: they need the font and the direction numbers.
if(TARGET render_drivers_SkyDataTools_test)
  add_dependencies(render_drivers_SkyDataTools_test veltra_font sobol_dirdata)
endif()
