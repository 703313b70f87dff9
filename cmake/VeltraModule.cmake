# One static library per top-level folder, built from every .cpp/.c in it (recursively),
# except sub-folders that are libraries of their own (they hold a CMakeLists.txt), tests
# (*_test.cpp), tools (tools/ sub-folders), test data (testdata/) and shared test helpers
# (testsupport/).
# Each *_test.cpp becomes its own GoogleTest program registered with CTest, so one
# unfinished test file never blocks the others.
#
# Folder-specific build steps (data generators, extra programs) go in *.cmake files in
# the folder; they are included after the library is defined.
#
# GoogleTest's headers are most of a test's compile time, so every test program reuses one
# precompiled header, built once by veltra_test_pch. A precompiled header is only taken
# when the compile options match those it was made with, so everything that changes the
# compile line of a test goes through veltra_test_settings, for the header's owner and the
# test programs alike.
function(veltra_test_settings target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    VELTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELTRA_TEST_TMP_DIR="${CMAKE_BINARY_DIR}/test_tmp")
  # -Winvalid-pch: a header that stops matching shows as a warning, not as silent slowness.
  # Full debug information for the code the test macros expand to costs about a third of
  # a test's compile time; line tables (-g1) keep backtraces and stepping by line. The tests'
  # own code is compiled at -O1, a tenth faster than -O2; the code they test is the libraries'.
  # -pthread for all: some libraries' flags bring it (it defines _REENTRANT), and a macro
  # that differs from the header's stops its use.
  target_compile_options(${target} PRIVATE -Winvalid-pch -pthread $<$<CONFIG:RelWithDebInfo>:-g1> $<$<CONFIG:RelWithDebInfo>:-O1>)
endfunction()

# The owner of the shared header: a program (so its code is compiled as the tests' is,
# position-independent executable code) that is never run.
add_executable(veltra_test_pch ${CMAKE_CURRENT_LIST_DIR}/veltra_test_pch.cpp)
veltra_test_settings(veltra_test_pch)
target_precompile_headers(veltra_test_pch PRIVATE <gtest/gtest.h>)

# The tests that run for a minute or more on two cores, with their rough seconds there. A fresh
# build has no record of how long each test takes, so ctest would start them in the order they
# were added and one begun late would run on alone at the end; these start first, longest first.
set(VELTRA_LONG_TESTS
  opencl_GPUPathTracerKernels_test 600 qt_MainWindowSlots_test 160 opencl_MaterialKernelSource_test 140
  console_lib_ConsoleRender_test 130 qt_MainWindowClose_test 100 render_camera_PostProcessDiffraction_test 100
  render_drivers_GPULiveEdit_test 90 console_lib_ConsoleNetwork_test 80 opencl_GPULiveUpdate_test 75
  service_NodeServiceRun_test 60 veltramax_source_VM_Noise_test 40 networking_ListenerThread_test 40)

# Programs of many long cases, each far longer than any other test, with the number of CTest tests
# each is split into (GoogleTest's sharding: <program>_shard<i>of<n> runs every n-th case), so that
# on a small machine the rest of the suite is not left waiting for one program's cases in a row.
set(VELTRA_SHARDED_TESTS opencl_GPUPathTracerKernels_test 4)

# One GoogleTest program under CTest, from the given test sources.
function(veltra_add_test exe lib deps)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE ${lib} ${deps})
  veltra_test_settings(${exe})
  target_precompile_headers(${exe} REUSE_FROM veltra_test_pch)
  set(seconds)
  list(FIND VELTRA_LONG_TESTS ${exe} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET VELTRA_LONG_TESTS ${at} seconds)
  endif()
  list(FIND VELTRA_SHARDED_TESTS ${exe} at)
  if(at LESS 0)
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${exe} PROPERTIES TIMEOUT 900)
    if(seconds)
      set_tests_properties(${exe} PROPERTIES COST ${seconds})
    endif()
    return()
  endif()
  math(EXPR at "${at} + 1")
  list(GET VELTRA_SHARDED_TESTS ${at} shards)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${exe}_shard${number}of${shards})
    add_test(NAME ${name} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    if(seconds)
      math(EXPR share "${seconds} / ${shards}")
      set_tests_properties(${name} PROPERTIES COST ${share})
    endif()
  endforeach()
endfunction()

# The standard headers most sources include are most of a typical library source's compile, so
# each library precompiles them once (veltra_library_pch.h; the GUI's libraries add the Qt headers
# they share). Libraries not made by veltra_module take the same with veltra_library_pch(<target>).
set(VELTRA_LIBRARY_PCH ${CMAKE_CURRENT_LIST_DIR}/veltra_library_pch.h)
function(veltra_library_pch target)
  target_precompile_headers(${target} PRIVATE ${VELTRA_LIBRARY_PCH})
endfunction()

function(veltra_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TEST_GROUP" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  # A sub-folder with a CMakeLists.txt of its own is a library of its own: its sources stay there.
  file(GLOB_RECURSE sub_lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(sub_dirs)
  foreach(sub_list ${sub_lists})
    get_filename_component(sub_dir ${sub_list} DIRECTORY)
    file(RELATIVE_PATH sub_rel ${dir} ${sub_dir})
    list(APPEND sub_dirs ${sub_rel})
  endforeach()
  set(lib_sources)
  set(test_sources)
  foreach(src ${all_sources})
    file(RELATIVE_PATH rel ${dir} ${src})
    set(in_sub_library FALSE)
    foreach(sub_rel ${sub_dirs})
      string(FIND "${rel}" "${sub_rel}/" at)
      if(at EQUAL 0)
        set(in_sub_library TRUE)
      endif()
    endforeach()
    if(rel MATCHES "(^|/)(tools|testdata|programs|testsupport)/" OR in_sub_library)
      continue()
    elseif(rel MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    veltra_library_pch(${name})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS} Threads::Threads)

  # TEST_GROUP <group> <stem>...: a quick test costs more to compile, link and start than to
  # run (most of its compile is the headers and the inline code it shares with its neighbours),
  # so those named here share one program, <name>_<group>_test, compiled as one unit: their
  # file-scope names must differ, and a clash is a compile error, never a silent mix-up. A test
  # that changes the process (its environment, locale, signals, working folder), defines a
  # macro or has a main of its own keeps a program of its own, as does one that runs for more
  # than a few seconds, so that the test stage still runs the long ones side by side.
  # TEST_GROUP may be given more than once, one group each. A stem is the test's path below the
  # folder without "_test.cpp" (dialogs/AboutDialog for dialogs/AboutDialog_test.cpp).
  set(groups)
  set(in_group FALSE)
  foreach(arg ${ARGN})
    if(arg STREQUAL "TEST_GROUP")
      set(in_group TRUE)
      list(APPEND groups "|")
    elseif(arg STREQUAL "DEPS" OR arg STREQUAL "TEST_DEPS")
      set(in_group FALSE)
    elseif(in_group)
      list(APPEND groups "${arg}")
    endif()
  endforeach()
  list(JOIN groups " " groups)
  string(REPLACE "|" ";" groups "${groups}")
  foreach(group_text ${groups})
    string(STRIP "${group_text}" group_text)
    if(group_text STREQUAL "")
      continue()
    endif()
    separate_arguments(stems UNIX_COMMAND "${group_text}")
    list(POP_FRONT stems group)
    set(grouped)
    foreach(stem ${stems})
      list(APPEND grouped ${dir}/${stem}_test.cpp)
    endforeach()
    foreach(src ${grouped})
      if(NOT src IN_LIST test_sources)
        message(FATAL_ERROR "veltra_module(${name}): no test ${src} for TEST_GROUP")
      endif()
    endforeach()
    list(REMOVE_ITEM test_sources ${grouped})
    veltra_add_test(${name}_${group}_test ${name} "${ARG_TEST_DEPS}" ${grouped})
    set_target_properties(${name}_${group}_test PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # In one unit every test file but the first counts as a header to GCC, which then warns of
    # each fixture in an anonymous namespace that a test class derives from.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name}_${group}_test PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()

  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    veltra_add_test(${name}_${stem} ${name} "${ARG_TEST_DEPS}" ${src})
  endforeach()

  file(GLOB fragments CONFIGURE_DEPENDS ${dir}/*.cmake)
  foreach(fragment ${fragments})
    include(${fragment})
  endforeach()
endfunction()

# veltra_add_xvfb_test(<name> <target> [TIMEOUT s] [ENV VAR=value...] [ARGS arg...]): runs the test
# program on a virtual X server (xvfb-run) with the xcb platform, where xvfb-run is installed and
# the target exists. xvfb-run -a picks a free display number by looking, so runs started together
# could pick the same one: every such test holds the one "xvfb" lock.
function(veltra_add_xvfb_test name target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENV;ARGS" ${ARGN})
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN OR NOT TARGET ${target})
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_test(NAME ${name}
    COMMAND ${XVFB_RUN} -a env QT_QPA_PLATFORM=xcb ${ARG_ENV} $<TARGET_FILE:${target}> ${ARG_ARGS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK xvfb)
endfunction()
