# The sun-and-sky data tables are committed as SkyLightData.cpp; the target below rewrites
# the file from its generator (the system python3; no packages needed).
add_custom_target(veltra_regenerate_sky_light_data
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_sky_light_data.py ${CMAKE_CURRENT_SOURCE_DIR}/SkyLightData.cpp
  COMMENT "Regenerating render/camera/SkyLightData.cpp"
  VERBATIM)
