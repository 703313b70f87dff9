# The tests over the built SDK library load it by its absolute path, and compare with the console
# program's report; both are defined later in the build.
if(TARGET sdk_client_LoadedLibrary_test)
  add_dependencies(sdk_client_LoadedLibrary_test veltra_sdk veltra_console)
  target_compile_definitions(sdk_client_LoadedLibrary_test PRIVATE VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
