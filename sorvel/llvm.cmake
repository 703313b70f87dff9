# Native code: the shared libLLVM-15. LLVM's headers are used only by the .cpp files of
# this folder (privately), and its -fno-exceptions is not taken over: the back end throws.
find_program(VELTRA_LLVM_CONFIG NAMES llvm-config-15 REQUIRED)
execute_process(COMMAND ${VELTRA_LLVM_CONFIG} --includedir OUTPUT_VARIABLE _llvm_include_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${VELTRA_LLVM_CONFIG} --libdir OUTPUT_VARIABLE _llvm_lib_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
find_library(VELTRA_LLVM_LIB NAMES LLVM-15 PATHS ${_llvm_lib_dir} NO_DEFAULT_PATH REQUIRED)
target_include_directories(sorvel SYSTEM PRIVATE ${_llvm_include_dir})
target_compile_definitions(sorvel PRIVATE __STDC_CONSTANT_MACROS __STDC_FORMAT_MACROS __STDC_LIMIT_MACROS)
target_link_libraries(sorvel PUBLIC ${VELTRA_LLVM_LIB})

# The reference-counting test builds its own small module.
if(TARGET sorvel_RefCounting_test)
  target_include_directories(sorvel_RefCounting_test SYSTEM PRIVATE ${_llvm_include_dir})
endif()
