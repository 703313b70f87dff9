# libveltra_sdk_extras.so: the material editor behind eight C exports for hosts that show it in
# a window of their own. The version script keeps every other symbol local, so the library's
# copies of the GUI and the renderer never mix with a host's. It stays in the process once
# loaded (-z nodelete): Qt keeps pointers into it (meta types, the application object it may
# have made) that a later unload would leave dangling.
add_library(veltra_sdk_extras SHARED ${CMAKE_CURRENT_LIST_DIR}/programs/sdk_extras_exports.cpp)
target_link_libraries(veltra_sdk_extras PRIVATE sdk_extras)
target_link_options(veltra_sdk_extras PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/veltra_sdk_extras.map"
  "LINKER:--no-undefined"
  "LINKER:-z,nodelete")
set_target_properties(veltra_sdk_extras PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/veltra_sdk_extras.map)
# It loads the SDK library and reads the program data from its own directory.
add_dependencies(veltra_sdk_extras veltra_sdk shipped_data sobol_dirdata default_settings veltra_themes veltra_font
  camera_response_data veltra_icc_profiles render_materials_stored_code clbuild opencl_stored_gpu_code)

# A host: a Qt program with a window of its own that loads the built library by its absolute
# path under a virtual X display, and looks at the editor's windows in the X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(sdk_extras_host_test ${CMAKE_CURRENT_LIST_DIR}/programs/sdk_extras_host_test.cpp)
veltra_test_settings(sdk_extras_host_test)
target_link_libraries(sdk_extras_host_test PRIVATE scene_io sdk core Qt5::Widgets PkgConfig::XCB ${CMAKE_DL_LIBS})
target_compile_definitions(sdk_extras_host_test PRIVATE
  SDK_EXTRAS_LIBRARY_PATH="$<TARGET_FILE:veltra_sdk_extras>"
  VELTRA_SDK_LIBRARY_PATH="$<TARGET_FILE:veltra_sdk>")
add_dependencies(sdk_extras_host_test veltra_sdk_extras)
veltra_add_xvfb_test(sdk_extras_host_test sdk_extras_host_test)
