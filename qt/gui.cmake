# The GoogleTest main and helpers every GUI test program shares: an offscreen QApplication, a
# private settings and application-data folder, an answerer for modal boxes, scripted file
# dialogs, and the node-model tests' sources and writer text. An object library, so that its
# main() is the one the test programs link.
add_library(qt_test_support OBJECT ${CMAKE_CURRENT_LIST_DIR}/testsupport/GuiTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/NodeModelTestUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/GuiTestUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testsupport/MainWindowTestUtils.cpp)
target_link_libraries(qt_test_support PUBLIC qt Qt5::Test GTest::gtest)
target_include_directories(qt_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(qt_test_support PRIVATE VELTRA_TEST_TMP_DIR="${CMAKE_BINARY_DIR}/test_tmp")

# The form header (ui_MainWindow.h) is included by MainWindow.h, which the tests and the program use.
target_include_directories(qt PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/qt_autogen/include)

# The program: the GUI library plus the console's core hooks for "--noninteractive".
add_executable(veltra ${CMAKE_CURRENT_LIST_DIR}/programs/veltra.cpp)
target_link_libraries(veltra PRIVATE qt console_lib)
add_dependencies(veltra shipped_data veltra_themes sobol_dirdata default_settings veltra_font camera_response_data veltra_icc_profiles
  render_materials_stored_code clbuild opencl_stored_gpu_code)

# Tests that render read the same data files from the program directory; the program tests run
# the built program.
foreach(t qt_MainWindow_test qt_GuiProgram_test)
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

# The render-view check again on a real X server with Mesa, where xvfb-run is installed.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN AND TARGET qt_MainWindow_test)
  add_test(NAME qt_MainWindow_test_xvfb
    COMMAND ${XVFB_RUN} -a env QT_QPA_PLATFORM=xcb $<TARGET_FILE:qt_MainWindow_test>
      --gtest_filter=MainWindowTest.RendersTheSceneOfTheCommandLineAndShowsItsPicture:MainWindowTest.ClosingWhileRenderingAsksAndCancelKeepsTheRender
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(qt_MainWindow_test_xvfb PROPERTIES TIMEOUT 900)
endif()

# The icons and the logo are drawn at build time by veltra_make_icons and compiled into the
# GUI library as the resources ":/veltra/resources/...".
add_executable(veltra_make_icons ${CMAKE_CURRENT_LIST_DIR}/tools/make_icons.cpp)
target_link_libraries(veltra_make_icons PRIVATE Qt5::Gui)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_names open close render pause stop save options update network pick_mat pick_obj new_mat new_med
  local_material_database material_database upload_mat assign_material region)
set(icon_files ${icon_dir}/resources/veltra_renderer_logo.png ${icon_dir}/resources/VeltraLogo.png)
foreach(n ${icon_names})
  list(APPEND icon_files ${icon_dir}/resources/default/${n}.png)
endforeach()
foreach(n arrow-down filter_material filter_medium filter_geometry magnifier close_x_icon paint_bucket)
  list(APPEND icon_files ${icon_dir}/resources/${n}.png)
endforeach()
foreach(theme default dark)
  list(APPEND icon_files ${icon_dir}/resources/${theme}/link_stripes.png)
endforeach()
set(qrc "<RCC>\n  <qresource prefix=\"/veltra\">\n")
foreach(f ${icon_files})
  file(RELATIVE_PATH rel ${icon_dir} ${f})
  string(APPEND qrc "    <file>${rel}</file>\n")
endforeach()
string(APPEND qrc "  </qresource>\n</RCC>\n")
file(MAKE_DIRECTORY ${icon_dir})
file(CONFIGURE OUTPUT ${icon_dir}/veltra_icons.qrc CONTENT "${qrc}")
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:veltra_make_icons> ${icon_dir}
  DEPENDS veltra_make_icons
  COMMENT "Drawing the GUI icons")
qt5_add_resources(icon_sources ${icon_dir}/veltra_icons.qrc)
set_source_files_properties(${icon_sources} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(qt PRIVATE ${icon_sources})

veltra_gui_tests_suppress_library_leaks()
