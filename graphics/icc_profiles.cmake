# ICC profiles for the image codecs, made with Little CMS by a tool of our own:
# the CMYK and sRGB v4 profiles that CMYK JPEG reading uses go to data/ICC_profiles/.
# The embedded sRGB profile is committed as graphics/sRGBProfileData.cpp; the target
# veltra_regenerate_srgb_profile rewrites it.
add_executable(make_icc_profiles ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icc_profiles.cpp)
target_link_libraries(make_icc_profiles PRIVATE PkgConfig::LCMS2)

set(VELTRA_ICC_DIR ${VELTRA_DATA_DIR}/ICC_profiles)
add_custom_command(
  OUTPUT ${VELTRA_ICC_DIR}/USWebCoatedSWOP.icc ${VELTRA_ICC_DIR}/sRGB_v4_ICC_preference.icc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRA_ICC_DIR}
  COMMAND make_icc_profiles --data-dir ${VELTRA_ICC_DIR}
  DEPENDS make_icc_profiles
  COMMENT "Generating ICC profiles")
add_custom_target(veltra_icc_profiles ALL
  DEPENDS ${VELTRA_ICC_DIR}/USWebCoatedSWOP.icc ${VELTRA_ICC_DIR}/sRGB_v4_ICC_preference.icc)
add_dependencies(graphics veltra_icc_profiles)

add_custom_target(veltra_regenerate_srgb_profile
  COMMAND make_icc_profiles --srgb-source ${CMAKE_CURRENT_SOURCE_DIR}/sRGBProfileData.cpp
  DEPENDS make_icc_profiles
  COMMENT "Regenerating graphics/sRGBProfileData.cpp")
