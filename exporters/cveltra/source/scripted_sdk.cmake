# The scripted SDK library of the in-host render's tests (testsupport/ScriptedSDK.h), with only
# its entries exported, and the test program that loads it through the plug-in.
add_library(c4d_scripted_sdk SHARED ${CMAKE_CURRENT_LIST_DIR}/testsupport/ScriptedSDK.cpp)
target_link_libraries(c4d_scripted_sdk PRIVATE sdk)
target_link_options(c4d_scripted_sdk PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/testsupport/scripted_sdk.map")
# In a folder of its own with the settings file the plug-in reads beside the library.
set_target_properties(c4d_scripted_sdk PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_stubs/scripted OUTPUT_NAME scripted_sdk
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/testsupport/scripted_sdk.map)
add_custom_command(TARGET c4d_scripted_sdk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_BINARY_DIR}/bin/default_settings.xml ${CMAKE_BINARY_DIR}/test_stubs/scripted/default_settings.xml
  VERBATIM)
add_dependencies(c4d_scripted_sdk default_settings)
if(TARGET cveltra_source_InHostScripted_test)
  add_dependencies(cveltra_source_InHostScripted_test c4d_scripted_sdk)
  target_compile_definitions(cveltra_source_InHostScripted_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SCRIPTED_SDK_PATH="$<TARGET_FILE:c4d_scripted_sdk>")
endif()
if(TARGET cveltra_source_FreeRenderBuffer_test)
  add_dependencies(cveltra_source_FreeRenderBuffer_test c4d_scripted_sdk)
  target_compile_definitions(cveltra_source_FreeRenderBuffer_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SCRIPTED_SDK_PATH="$<TARGET_FILE:c4d_scripted_sdk>")
endif()
