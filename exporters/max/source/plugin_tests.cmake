# The plug-in's tests load the built SDK library and run the built plug-in through maxsim; they
# compare devices with the console program's report. All are defined in this build.
foreach(t veltramax_source_VM_Plugin_Instance_test veltramax_source_Plugin_test veltramax_source_Scene_test veltramax_source_VM_Session_test veltramax_source_VM_Renderer_test veltramax_source_SceneTraversal_test veltramax_source_CameraRender_test veltramax_source_VM_Main_Session_test veltramax_source_LightRender_test veltramax_source_Instancer_Registry_test veltramax_source_StandardInstancingRender_test
    veltramax_source_VM_Mesh_test veltramax_source_ScatterProxies_test veltramax_source_MeshScatterRender_test
    veltramax_source_CompositeRender_test veltramax_source_TextureRender_test veltramax_source_VeltraMax_Interface_test
    veltramax_source_VM_Renderer_Dialog_test veltramax_source_VM_Renderer_Dialog_NoContext_test veltramax_source_InteractiveRender_test
    veltramax_source_BackgroundRender_test veltramax_source_VM_Noise_test
    veltramax_source_VM_Texture_Sampling_test veltramax_source_VM_Viewer_test veltramax_source_HostScenes_test)
  if(TARGET ${t})
    add_dependencies(${t} veltra_sdk veltra_console VeltraMax maxsim camera_response_data)
    target_compile_definitions(${t} PRIVATE
      VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      VELTRA_MAXHOST_LIBRARY_PATH="$<TARGET_FILE:maxhost>")
  endif()
endforeach()
# The walk's and the entries' tests build host scenes with the stand-in's fixtures.
foreach(t veltramax_source_SceneTraversal_test veltramax_source_SceneEntries_test veltramax_source_VM_Main_Session_test veltramax_source_VM_Light_test veltramax_source_LightRender_test veltramax_source_VM_Properties_Tab_test veltramax_source_Instancer_Registry_test veltramax_source_StandardInstancingRender_test
    veltramax_source_VM_Mesh_test veltramax_source_ScatterProxies_test veltramax_source_MeshScatterRender_test
    veltramax_source_CompositeRender_test veltramax_source_TextureRender_test veltramax_source_VeltraMax_Interface_test
    veltramax_source_InteractiveRender_test veltramax_source_VM_Environment_test veltramax_source_BackgroundRender_test veltramax_source_VM_Noise_test
    veltramax_source_HostScenes_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE maxhost_fixtures)
    target_compile_definitions(${t} PRIVATE VELTRA_MAX_FIXTURES="${PROJECT_SOURCE_DIR}/exporters/max/fakehost/fixtures")
  endif()
endforeach()
# The scatter tests load the stand-in scatter modules.
foreach(t veltramax_source_ScatterProxies_test veltramax_source_MeshScatterRender_test veltramax_source_Plugin_test veltramax_source_HostScenes_test)
  if(TARGET ${t})
    add_dependencies(${t} MultiScatter MultiScatterIncomplete)
    target_link_libraries(${t} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endforeach()
# The external material loads its files through the built SDK library and renders the room.
if(TARGET veltramax_source_VM_External_test)
  add_dependencies(veltramax_source_VM_External_test veltra_sdk veltra_console VeltraMax maxsim camera_response_data)
  target_link_libraries(veltramax_source_VM_External_test PRIVATE maxhost_fixtures)
  target_compile_definitions(veltramax_source_VM_External_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VELTRA_MAX_FIXTURES="${PROJECT_SOURCE_DIR}/exporters/max/fakehost/fixtures")
endif()
# The example host scenes a user renders with maxsim.
foreach(t veltramax_source_HostScenes_test veltramax_source_InteractiveRender_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE VELTRA_MAX_SCENES="${PROJECT_SOURCE_DIR}/exporters/max/scenes")
  endif()
endforeach()
