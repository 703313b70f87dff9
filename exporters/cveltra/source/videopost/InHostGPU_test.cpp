// The in-host render with the GPU switch on and the machine's OpenCL device selected (PoCL's
// CPU device in CI): the library builds its OpenCL programs for that device and the picture
// agrees with the CPU render of the same document.

#include "exporters/cveltra/source/testsupport/InHostPictures.h"
#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"

#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/testsupport/OpenCLPrograms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace
{

using fakehost::RenderOutput;
using fakehost::RenderRequest;

TEST_F(InHostRenderLibraryTest, GpuRenderRunsOnTheSelectedOpenCLDeviceAndAgreesWithTheCPURender)
{
	if(openCLDevices.empty())
		GTEST_SKIP() << "the SDK library reports no OpenCL device on this machine";
	const Veltra::OpenCLDeviceInfo device = openCLDevices[0];
	const std::string app_data = sdkContext->appDataPath.str();
	effect->data.set(RS_HALT_SPP, 256.0);
	useLinearToneMapping();
	// The device traces meshes only (it leaves spheres out): a polygon cube in the ball's place.
	document.objects.clear();
	document.addObject(polygonBox("Box", { -100, -100, 300 }, { 100, 100, 500 }));

	RenderOutput cpu_output;
	ASSERT_EQ(render(RenderRequest(), cpu_output).renderResult, 0);
	ASSERT_TRUE(cpu_output.rgba.has_value());
	EXPECT_EQ(programBinariesFor(app_data, device), 0u) << "the CPU render built OpenCL programs";

	// The device's box in the render settings selects it in the library's settings file.
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, *effect, deviceBaseId(0), (int64_t)1));
	effect->data.setBool(RS_GPU, true);
	RenderOutput gpu_output;
	const fakehost::RenderResult r = render(RenderRequest(), gpu_output);
	ASSERT_EQ(r.renderResult, 0);
	EXPECT_TRUE(fakehost::state().messageBoxes.empty()) << fakehost::state().messageBoxes.front();
	ASSERT_TRUE(gpu_output.rgba.has_value());
	EXPECT_GT(programBinariesFor(app_data, device), 0u) << "no OpenCL program was built for " << device.deviceName.str();
	EXPECT_TRUE(stateCleared());

	// Path tracing on the device against bidirectional tracing on the CPU, both at 256 samples
	// per pixel. The CPU render of this convex box repeats within 0.1 of a level; the device's
	// picture mostly within 0.3 of it, but about one run in five by up to 3 levels (40 runs, some
	// under load). A box left out or a wrong exposure moves blocks by 10 levels and more.
	expectPicturesAgree(pictureOf(*gpu_output.rgba), pictureOf(*cpu_output.rgba), 4.5);
}

} // namespace
