# Test support: a QGuiApplication main and an offscreen GL context for the tests that need one.
add_library(qt_opengl_test_support OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/GLTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/GLTestContext.cpp)
target_link_libraries(qt_opengl_test_support PUBLIC qt_opengl Qt5::Gui GTest::gtest)
target_include_directories(qt_opengl_test_support PUBLIC ${PROJECT_SOURCE_DIR})

# Qt compiles its users position-independent (-fPIC), unlike the shared precompiled header
# (-fPIE): these tests share one of their own, made with QtGui's flags.
add_executable(veltra_qt_opengl_test_pch ${PROJECT_SOURCE_DIR}/cmake/veltra_test_pch.cpp)
veltra_test_settings(veltra_qt_opengl_test_pch)
target_link_libraries(veltra_qt_opengl_test_pch PRIVATE Qt5::Gui)
target_precompile_headers(veltra_qt_opengl_test_pch PRIVATE <gtest/gtest.h>)

# The tests that need GL run again on a virtual X server with Mesa's software rasteriser; run
# plainly without a display they skip their GL cases and say so.
find_program(XVFB_RUN xvfb-run)
get_property(qt_opengl_targets DIRECTORY ${CMAKE_CURRENT_LIST_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${qt_opengl_targets})
  if(t MATCHES "^qt_opengl_.*_test$")
    set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM veltra_qt_opengl_test_pch)
    if(XVFB_RUN)
      add_test(NAME ${t}_xvfb
        COMMAND ${XVFB_RUN} -a env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 $<TARGET_FILE:${t}>
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
      # xvfb-run -a picks a free display number by looking: runs started together could pick the same.
      set_tests_properties(${t}_xvfb PROPERTIES TIMEOUT 900 RESOURCE_LOCK xvfb)
    endif()
  endif()
endforeach()

# A driver that offers only OpenGL 2.1: the loader and the engine's initialisation must refuse it.
foreach(t qt_opengl_GLEntryPoints_test qt_opengl_OpenGLEngineInit_test)
  if(XVFB_RUN AND TARGET ${t})
    add_test(NAME ${t}_gl21
      COMMAND ${XVFB_RUN} -a env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 MESA_GL_VERSION_OVERRIDE=2.1
        $<TARGET_FILE:${t}> --gtest_filter=*Version21*
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${t}_gl21 PROPERTIES TIMEOUT 900 RESOURCE_LOCK xvfb)
  endif()
endforeach()

# The example-scene test reads its scene with the scene parser; no other engine test needs it.
if(TARGET qt_opengl_OpenGLEngineExampleScene_test)
  target_link_libraries(qt_opengl_OpenGLEngineExampleScene_test PRIVATE scene_io)
endif()
