// One image format's reader (chosen by VELTRA_FUZZ_EXT at build time, as file extensions choose
// readers) on arbitrary bytes: it gives a map or throws ImFormatExcep. A header may claim an
// image larger than memory; the map's allocation failure ("Failed to create image ...") is
// accepted as the unit tests accept it.

#include "fuzz/FuzzInput.h"
#include "core/Exception.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"

#include <cstdlib>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = FuzzInput::writeFile("input." VELTRA_FUZZ_EXT, data, size);
	try
	{
		ImageCodecs::loadImage(VELTRA_FUZZ_BASE_DIR, path);
	}
	catch(ImFormatExcep&)
	{
	}
	catch(std::bad_alloc&)
	{
	}
	catch(Veltra::Exception& e)
	{
		if(e.what().rfind("Failed to create image", 0) != 0)
			throw;
	}
	return 0;
}
