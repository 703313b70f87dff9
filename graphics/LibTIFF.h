#pragma once

// libtiff's headers declare a global type named TIFFCodec, which is also the name of our TIFF
// codec. They are included here inside the namespace libtiff; the functions keep their C
// linkage. The C headers they pull in are included first, at global scope.
#include <inttypes.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace libtiff
{
#include <tiffio.h>
}
