# The stored shader code under <base_dir>/data/obs: each Sorvel source with its names
# mangled and its text scrambled by make_obs, in a file named by the hash of the source's
# file name. Reruns when make_obs or any listed source changes.
add_executable(make_obs ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_obs.cpp)
target_link_libraries(make_obs PRIVATE sorvel)

# veltra_stored_shader_code(<target> <base_dir> <source>...)
# The stock sources are stored beside the programs: base_dir ${CMAKE_BINARY_DIR}/bin.
function(veltra_stored_shader_code target base_dir)
  set(obs_dir ${base_dir}/data/obs)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${obs_dir}
    COMMAND make_obs --out-dir ${obs_dir} ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS make_obs ${ARGN}
    COMMENT "Storing shader code for ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()

# A fixture set for the stored-code tests, stored outside the program data.
file(GLOB _sorvel_obs_fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testdata/obs/*.svl)
set(_sorvel_obs_fixture_base ${CMAKE_BINARY_DIR}/test_data/sorvel_obs)
veltra_stored_shader_code(sorvel_obs_fixtures ${_sorvel_obs_fixture_base} ${_sorvel_obs_fixtures})
if(TARGET sorvel_NameMangling_test)
  add_dependencies(sorvel_NameMangling_test sorvel_obs_fixtures)
  target_compile_definitions(sorvel_NameMangling_test PRIVATE VELTRA_OBS_FIXTURE_BASE_DIR="${_sorvel_obs_fixture_base}")
endif()

# An OpenCL C fixture stored from two pieces with a names list.
set(_opencl_fixture_dir ${CMAKE_CURRENT_SOURCE_DIR}/testdata/opencl)
set(_opencl_fixture ${_sorvel_obs_fixture_base}/opencl_fixture)
add_custom_command(
  OUTPUT ${_opencl_fixture}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_sorvel_obs_fixture_base}
  COMMAND make_obs --opencl --names ${_opencl_fixture_dir}/names.txt --out ${_opencl_fixture} ${_opencl_fixture_dir}/first.cl ${_opencl_fixture_dir}/second.cl
  DEPENDS make_obs ${_opencl_fixture_dir}/names.txt ${_opencl_fixture_dir}/first.cl ${_opencl_fixture_dir}/second.cl
  COMMENT "Storing the OpenCL fixture"
  VERBATIM)
add_custom_target(sorvel_opencl_fixture DEPENDS ${_opencl_fixture})
if(TARGET sorvel_NameMangling_test)
  add_dependencies(sorvel_NameMangling_test sorvel_opencl_fixture)
endif()
