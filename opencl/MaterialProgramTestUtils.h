#pragma once

// Test support of the material-program tests (header-only; not used by the programs): the
// virtual-machine arguments of an OpenCL material program, and a suite over the first device of
// the system's OpenCL (PoCL here) that builds program sources and runs kernels.

#include "opencl/OpenCL.h"
#include "opencl/OpenCLBuffer.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLExternalFunctions.h"
#include "opencl/OpenCLKernel.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/OpenCLTestUtils.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "sorvel/VirtualMachine.h"
#include "graphics/PerlinNoise.h"
#include "core/Exception.h"
#include "core/LookupTable2D.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MaterialProgramTest
{

// Arguments for OpenCL C output in single precision, with the GPU externals.
inline Sorvel::VMArgs openCLVMArgs(const MaterialShaderTypes& types)
{
	return makeOpenCLVMArgs(types);
}

// Readies the process for compiling shader parameters: the virtual machine and the noise tables.
inline void initShaderCompilation()
{
	static bool done = false;
	if(!done)
	{
		Sorvel::VirtualMachine::init();
		PerlinNoise::init();
		done = true;
	}
}

// A reflectance table of the specular material with one value everywhere.
inline std::unique_ptr<LookupTable2D> flatTable(float value)
{
	Array2D<float> grid(8, 5);
	for(size_t i = 0; i < grid.getWidth() * grid.getHeight(); ++i)
		grid.getData()[i] = value;
	return std::make_unique<LookupTable2D>(grid, 380.f, 720.f, 1.5707964f);
}

// A suite over the first device of the system's OpenCL, skipped where the machine has none.
class OpenCLDeviceTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		OpenCLTestUtils::stopUsingFakeLoader();
		opencl = getGlobalOpenCL();
		if(!opencl || opencl->devices.empty())
			return;
		device = opencl->devices[0];
		context = new OpenCLContext(device->opencl_platform_id);
		queue = OpenCLTestUtils::makeQueue(context, device->opencl_device_id, false);
	}

	static void TearDownTestSuite()
	{
		queue = nullptr;
		context = nullptr;
		device = nullptr;
		shutdownGlobalOpenCL();
	}

	void SetUp() override
	{
		if(context.isNull())
			GTEST_SKIP() << "no usable OpenCL device on this machine: " << getGlobalOpenCLErrorMessage();
	}

	// The built program; a failed build fails the test with the device's log.
	static Reference<OpenCLProgram> build(const std::string& source, const std::string& options = "")
	{
		std::string log;
		try
		{
			return opencl->buildProgram(source, context, { device }, options, log);
		}
		catch(Veltra::Exception& e)
		{
			ADD_FAILURE() << e.what() << "\n" << log.substr(0, 20000);
			return nullptr;
		}
	}

	static Reference<OpenCLKernel> kernel(const Reference<OpenCLProgram>& program, const std::string& name)
	{
		return new OpenCLKernel(program, name, device->opencl_device_id, false);
	}

	inline static OpenCL* opencl = nullptr;
	inline static Reference<OpenCLDevice> device;
	inline static Reference<OpenCLContext> context;
	inline static Reference<OpenCLCommandQueue> queue;
};

} // namespace MaterialProgramTest
