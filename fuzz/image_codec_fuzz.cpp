// One image format's reader (chosen by VELTRA_FUZZ_EXT at build time, as file extensions choose
// readers) on arbitrary bytes: it gives a map or throws ImFormatExcep.

#include "fuzz/FuzzInput.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"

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
	return 0;
}
