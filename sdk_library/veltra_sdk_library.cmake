# libveltra_sdk.so: the SDK interface library (and everything below it) behind four C exports,
# for hosts that render inside their own process. The version script keeps all other symbols
# local, so the library's copies of the renderer never mix with a host's.
add_library(veltra_sdk SHARED ${CMAKE_CURRENT_LIST_DIR}/programs/veltra_sdk_exports.cpp)
target_link_libraries(veltra_sdk PRIVATE sdk_library)
target_link_options(veltra_sdk PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/veltra_sdk.map"
  "LINKER:--no-undefined")
set_target_properties(veltra_sdk PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/veltra_sdk.map)
# Embree's worker threads run in TBB: the last shutdown ends them before a host unloads the library.
find_package(TBB CONFIG QUIET)
if(TBB_FOUND)
  target_link_libraries(veltra_sdk PRIVATE TBB::tbb)
  target_compile_definitions(veltra_sdk PRIVATE VELTRA_SDK_ENDS_TBB_WORKERS)
endif()

# The host tests load the built library by its absolute path.
foreach(t sdk_library_VeltraSDKLibrary_test sdk_library_VeltraContext_test)
  if(TARGET ${t})
    add_dependencies(${t} veltra_sdk)
    target_compile_definitions(${t} PRIVATE VELTRA_SDK_LIBRARY_PATH="$<TARGET_FILE:veltra_sdk>")
  endif()
endforeach()
