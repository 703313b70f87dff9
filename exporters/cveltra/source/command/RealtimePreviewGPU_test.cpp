// The realtime preview with its GPU switch turned on while it renders, the machine's OpenCL
// device selected (PoCL's CPU device in CI): the render starts again on the kept scene, on the
// device, and its picture agrees with the preview's CPU picture of the same document.

#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/testsupport/OpenCLPrograms.h"
#include "exporters/cveltra/source/testsupport/RealtimePreviewFixture.h"

#include "sdk/SceneNodeRenderSettings.h"

#include <gtest/gtest.h>

namespace
{

using namespace RealtimePreviewGadget;

class RealtimePreviewGPUTest : public RealtimePreviewFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SDK_LIBRARY_PATH; }
};

TEST_F(RealtimePreviewGPUTest, GpuSwitchRestartsTheRenderOnTheDevice)
{
	if(openCLDevices.empty())
		GTEST_SKIP() << "the SDK library reports no OpenCL device on this machine";
	const Veltra::OpenCLDeviceInfo device = openCLDevices[0];
	const std::string app_data = sdkContext->appDataPath.str();
	useLinearToneMapping();
	// The device traces meshes only: a polygon cube in the ball's place.
	document.objects.clear();
	document.addObject(polygonBox("Box", { -100, -100, 300 }, { 100, 100, 500 }));
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, *effect, deviceBaseId(0), (int64_t)1));

	ASSERT_TRUE(dialog().userSetInt(HALT_SPP, 256));
	start();
	ASSERT_TRUE(runUntil([&] { return area().halted; }));
	ASSERT_TRUE(nextPicture());
	const InHostPicture cpu = picture();
	EXPECT_EQ(programBinariesFor(app_data, device), 0u) << "the CPU render built OpenCL programs";

	const Veltra::SceneNodeRoot* root = area().sceneRoot.getPointer();
	ASSERT_TRUE(dialog().userSetBool(GPU, true));
	EXPECT_EQ(area().sceneRoot.getPointer(), root);
	EXPECT_TRUE(area().sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>()->getBoolSetting("gpu"));
	EXPECT_FALSE(area().halted);
	ASSERT_TRUE(runUntil([&] { return area().halted; }));
	ASSERT_TRUE(nextPicture());
	EXPECT_GT(programBinariesFor(app_data, device), 0u) << "no OpenCL program was built for " << device.deviceName.str();
	// As the in-host render's device picture against its CPU one.
	expectPicturesAgree(picture(), cpu, 4.5);
	ASSERT_TRUE(dialog().userClick(STOP));
}

} // namespace
