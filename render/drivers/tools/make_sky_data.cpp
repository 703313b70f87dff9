// Makes the captured sky's data in the current directory: the generator for all 100 sun
// angles at a given per-probe sample count, then the converter.
//
// Usage: make_sky_data BASE_DIR NUM_SAMPLES [FIRST_STEP LAST_STEP]
//        make_sky_data BASE_DIR convert
//   BASE_DIR holds font.png, font.ini and data/dirdata.bin (the build's bin directory).
//   With a step range only those steps are generated and nothing is converted (several
//   processes can share the steps); "convert" runs the converter alone.

#include "render/drivers/SkyDataTools.h"
#include "core/Exception.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
	const bool convert_only = argc == 3 && std::string(argv[2]) == "convert";
	const long num_samples = convert_only ? 0 : (argc == 3 || argc == 5 ? std::strtol(argv[2], nullptr, 10) : 0);
	if(!convert_only && num_samples < 1)
	{
		std::cerr << "usage: make_sky_data BASE_DIR NUM_SAMPLES [FIRST_STEP LAST_STEP] | make_sky_data BASE_DIR convert" << std::endl;
		return 2;
	}
	try
	{
		if(argc == 5)
		{
			const int first = std::atoi(argv[3]), last = std::atoi(argv[4]);
			for(int n = first; n <= last && n < 100; ++n)
				generateSkyForSunTheta(argv[1], (float)n * 0.03141593f, n, (uint32_t)num_samples);
			return 0;
		}
		if(!convert_only)
			generateSkyData(argv[1], (uint32_t)num_samples);
		convertSkyData(argv[1]);
	}
	catch(Veltra::Exception& e)
	{
		std::cerr << e.what() << std::endl;
		return 1;
	}
	return 0;
}
