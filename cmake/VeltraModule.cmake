# One static library per top-level folder, built from every .cpp/.c in it (recursively),
# except tests (*_test.cpp), tools (tools/ sub-folders) and test data (testdata/).
# Each *_test.cpp becomes its own GoogleTest program registered with CTest, so one
# unfinished test file never blocks the others.
#
# Folder-specific build steps (data generators, extra programs) go in *.cmake files in
# the folder; they are included after the library is defined.
function(veltra_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(lib_sources)
  set(test_sources)
  foreach(src ${all_sources})
    file(RELATIVE_PATH rel ${dir} ${src})
    if(rel MATCHES "(^|/)(tools|testdata|programs)/")
      continue()
    elseif(name STREQUAL "sdk" AND rel MATCHES "^interface/")
      continue() # sdk/interface/ is a library of its own, above the renderer
    elseif(rel MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS} Threads::Threads)

  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${name}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      VELTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELTRA_TEST_TMP_DIR="${CMAKE_BINARY_DIR}/test_tmp")
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${exe} PROPERTIES TIMEOUT 900)
  endforeach()

  file(GLOB fragments CONFIGURE_DEPENDS ${dir}/*.cmake)
  foreach(fragment ${fragments})
    include(${fragment})
  endforeach()
endfunction()
