# The GoogleTest main and helpers every GUI test program shares: an offscreen QApplication, a
# private settings and application-data folder, an answerer for modal boxes, scripted file
# dialogs, and the node-model tests' sources and writer text. An object library, so that its
# main() is the one the test programs link.
add_library(qt_test_support OBJECT ${CMAKE_CURRENT_LIST_DIR}/testsupport/GuiTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/NodeModelTestUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/GuiTestUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/MainWindowTestUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/FakeHttpServer.cpp)
target_link_libraries(qt_test_support PUBLIC qt Qt5::Test GTest::gtest)
target_include_directories(qt_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(qt_test_support PRIVATE VELTRA_TEST_TMP_DIR="${CMAKE_BINARY_DIR}/test_tmp")

# The form header (ui_MainWindow.h) is included by MainWindow.h, which the tests and the program use.
target_include_directories(qt PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/qt_autogen/include)

# The program: the GUI library plus the console's core hooks for "--noninteractive".
add_executable(veltra ${CMAKE_CURRENT_LIST_DIR}/programs/veltra.cpp)
target_link_libraries(veltra PRIVATE qt console_lib)
add_dependencies(veltra shipped_data veltra_themes sobol_dirdata default_settings veltra_font camera_response_data veltra_icc_profiles gl_sky_data
  render_materials_stored_code clbuild opencl_stored_gpu_code)

# Tests that render read the same data files from the program directory; the program tests run
# the built program.
foreach(t qt_MainWindow_test qt_MainWindowSave_test qt_GuiProgram_test qt_MainWindowImages_test qt_MaterialPreviewManager_test
    qt_MainWindowOpen_test qt_PreviewWidget_test qt_MainWindowEdits_test qt_MainWindowPicking_test qt_MainWindowActions_test
    qt_MainWindowSlots_test)
  if(TARGET ${t})
    add_dependencies(${t} veltra)
  endif()
endforeach()

# Qt compiles its users position-independent (-fPIC), so the GUI tests cannot take the shared
# precompiled header (made with -fPIE): they share one of their own, made with Qt's flags.
add_executable(veltra_qt_test_pch ${PROJECT_SOURCE_DIR}/cmake/veltra_test_pch.cpp)
veltra_test_settings(veltra_qt_test_pch)
target_link_libraries(veltra_qt_test_pch PRIVATE Qt5::Widgets)
target_precompile_headers(veltra_qt_test_pch PRIVATE <gtest/gtest.h>)
get_property(qt_targets DIRECTORY ${CMAKE_CURRENT_LIST_DIR} PROPERTY BUILDSYSTEM_TARGETS)
get_property(qt_controls_targets DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/controls PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${qt_targets} ${qt_controls_targets})
  if(t MATCHES "^qt_.*_test$")
    set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM veltra_qt_test_pch)
  endif()
endforeach()
# A main window or node window loads its theme from the program folder.
foreach(t ${qt_targets})
  if(t MATCHES "^qt_.*_test$")
    add_dependencies(${t} veltra_themes)
  endif()
endforeach()

# The render-view check again on a real X server with Mesa, where xvfb-run is installed.
veltra_add_xvfb_test(qt_MainWindow_test_xvfb qt_MainWindow_test
  ARGS --gtest_filter=MainWindowTest.RendersTheSceneOfTheCommandLineAndShowsItsPicture:MainWindowTest.ClosingWhileRenderingAsksAndCancelKeepsTheRender)
# A material edit through its panel in the running program, on a real X server too.
veltra_add_xvfb_test(qt_MainWindowEdits_test_xvfb qt_MainWindowEdits_test
  ARGS --gtest_filter=MainWindowEditsTest.AWallRecolouredAndMadePhongInItsPanelRestartsTheRenderInTheNewHue)
# The OpenGL preview in its dock, with a context that starts: it loads the open scene.
if(TARGET qt_MainWindowActions_test)
  add_dependencies(qt_MainWindowActions_test gl_sky_data)
endif()
veltra_add_xvfb_test(qt_MainWindowActions_test_xvfb qt_MainWindowActions_test TIMEOUT 600
  ARGS --gtest_filter=MainWindowActionsTest.OpenGLDockMakesOnePreview:MainWindowActionsTest.APreviewPickWithoutARenderSelectsFromThePreview)

veltra_gui_tests_suppress_library_leaks()

# The OpenGL preview: plainly on the offscreen platform, where no GL context can be made (the
# engine's failure path, and what needs no GL), and again on a virtual X server with Mesa's
# software rasteriser.
foreach(t qt_VeltraGlWidget_test qt_VeltraGlWidgetMaterials_test qt_VeltraGlWidgetPicking_test)
  if(TARGET ${t})
    add_dependencies(${t} shipped_data gl_sky_data)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "QT_QPA_OFFSCREEN_NO_GLX=1")
    veltra_add_xvfb_test(${t}_xvfb ${t} ENV LIBGL_ALWAYS_SOFTWARE=1)
  endif()
endforeach()
