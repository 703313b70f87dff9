# launch_recorder: a stand-in program for the tests of program starts (testsupport/LaunchRecorder.cpp).
add_executable(launch_recorder ${CMAKE_CURRENT_LIST_DIR}/testsupport/LaunchRecorder.cpp)
set_target_properties(launch_recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_stubs)
if(TARGET core_DetachedProcess_test)
  add_dependencies(core_DetachedProcess_test launch_recorder)
  target_compile_definitions(core_DetachedProcess_test PRIVATE VELTRA_LAUNCH_RECORDER="$<TARGET_FILE:launch_recorder>")
endif()
