# The text drawer's font: font.png and font.ini beside the programs, rasterised at build time
# from DejaVu Sans Mono (fonts-dejavu-core) through FreeType by a tool of our own.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_file(VELTRA_DEJAVU_SANS_MONO DejaVuSansMono.ttf
  PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF NO_DEFAULT_PATH REQUIRED)

add_executable(make_font ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_font.cpp)
target_link_libraries(make_font PRIVATE graphics PkgConfig::FREETYPE)

set(VELTRA_FONT_FILES ${CMAKE_BINARY_DIR}/bin/font.png ${CMAKE_BINARY_DIR}/bin/font.ini)
add_custom_command(
  OUTPUT ${VELTRA_FONT_FILES}
  COMMAND make_font ${VELTRA_DEJAVU_SANS_MONO} ${CMAKE_BINARY_DIR}/bin
  DEPENDS make_font ${VELTRA_DEJAVU_SANS_MONO}
  COMMENT "Rasterising font.png and font.ini"
  VERBATIM)
add_custom_target(veltra_font ALL DEPENDS ${VELTRA_FONT_FILES})

foreach(test_target graphics_TextDrawer_test graphics_ImageDiff_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} veltra_font)
  endif()
endforeach()
