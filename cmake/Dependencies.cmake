# Third-party libraries, as imported targets named veltra::<name>.
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
find_package(ZLIB REQUIRED)
find_library(DOUBLE_CONVERSION_LIB double-conversion REQUIRED)
find_library(GIF_LIB gif REQUIRED)

add_library(veltra::double_conversion INTERFACE IMPORTED)
target_link_libraries(veltra::double_conversion INTERFACE ${DOUBLE_CONVERSION_LIB})
add_library(veltra::gif INTERFACE IMPORTED)
target_link_libraries(veltra::gif INTERFACE ${GIF_LIB})

# Embree 3: the per-mesh ray-tracing accelerator (target "embree").
find_package(embree 3 REQUIRED)
