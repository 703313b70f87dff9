# The Sobol direction-number file read at library start-up, generated from the public
# Joe-Kuo table that SciPy ships (the system python3, which has numpy and scipy).
set(VELTRA_SOBOL_DIRDATA ${VELTRA_DATA_DIR}/dirdata.bin)
add_custom_command(
  OUTPUT ${VELTRA_SOBOL_DIRDATA}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_sobol_dirdata.py ${VELTRA_SOBOL_DIRDATA}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_sobol_dirdata.py
  COMMENT "Generating data/dirdata.bin"
  VERBATIM)
add_custom_target(sobol_dirdata ALL DEPENDS ${VELTRA_SOBOL_DIRDATA})

foreach(test_target core_SobolTable_test core_SobolDirectionNumbers_test core_SobolSequence_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()
