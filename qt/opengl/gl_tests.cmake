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
get_property(qt_opengl_targets DIRECTORY ${CMAKE_CURRENT_LIST_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${qt_opengl_targets})
  if(t MATCHES "^qt_opengl_.*_test$")
    set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM veltra_qt_opengl_test_pch)
    veltra_add_xvfb_test(${t}_xvfb ${t} ENV LIBGL_ALWAYS_SOFTWARE=1)
  endif()
endforeach()

# A driver that offers only OpenGL 2.1: the loader and the engine's initialisation must refuse it.
foreach(t qt_opengl_GLEntryPoints_test qt_opengl_OpenGLEngineInit_test)
  veltra_add_xvfb_test(${t}_gl21 ${t} ENV LIBGL_ALWAYS_SOFTWARE=1 MESA_GL_VERSION_OVERRIDE=2.1 ARGS --gtest_filter=*Version21*)
endforeach()

# The example-scene test reads its scene with the scene parser; no other engine test needs it.
if(TARGET qt_opengl_OpenGLEngineExampleScene_test)
  target_link_libraries(qt_opengl_OpenGLEngineExampleScene_test PRIVATE scene_io)
endif()
