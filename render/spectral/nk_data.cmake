# The complex-IOR files both host plug-ins offer, computed at build time into build/bin/nkdata/
# (the console resolves "nkdata/<name>.nk" there, each plug-in through its nkdata link). The
# generator owns the list of files and writes it as nkdata/contents.txt.
add_executable(make_nk_data tools/make_nk_data.cpp)
set(VELTRA_NK_DIR ${CMAKE_BINARY_DIR}/bin/nkdata)
add_custom_command(OUTPUT ${VELTRA_NK_DIR}/contents.txt
  COMMAND make_nk_data ${VELTRA_NK_DIR}
  DEPENDS make_nk_data
  COMMENT "Generating nkdata/"
  VERBATIM)
add_custom_target(nk_data ALL DEPENDS ${VELTRA_NK_DIR}/contents.txt)

if(TARGET render_spectral_NkDataFiles_test)
  add_dependencies(render_spectral_NkDataFiles_test nk_data)
  target_compile_definitions(render_spectral_NkDataFiles_test PRIVATE VELTRA_NK_DIR="${VELTRA_NK_DIR}")
endif()
