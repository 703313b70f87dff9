// The measured-BRDF table readers ("brdf" or "binary", chosen by VELTRA_FUZZ_EXT at build time)
// on arbitrary bytes: they fill the table or throw Veltra::Exception.

#include "fuzz/FuzzInput.h"
#include "render/materials/MeasuredBRDFTables.h"
#include "core/Exception.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = FuzzInput::writeFile("input." VELTRA_FUZZ_EXT, data, size);
	try
	{
		if(std::strcmp(VELTRA_FUZZ_EXT, "brdf") == 0)
		{
			SpectralBRDFTable table;
			loadSpectralBRDFTable(path, table);
			SpectralVector out;
			table.lookup(0.3f, 1.2f, 2.f, SpectralVector(400.f, 450.f, 500.f, 550.f, 600.f, 650.f, 700.f, 390.f), out);
		}
		else
		{
			RGBBRDFTable table;
			loadRGBBRDFTable(path, table);
			table.lookup(Vec4f(0.f, 0.6f, 0.8f, 0.f), Vec4f(0.6f, 0.f, 0.8f, 0.f));
		}
	}
	catch(Veltra::Exception&)
	{
	}
	return 0;
}
