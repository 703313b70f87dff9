// The client handles over the built SDK library, loaded as a host loads it: this program links
// the client side only, so every object below is made and run by the library.

#include "sdk_client/DataManager.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/DeviceSettings.h"
#include "sdk_client/HardwareInfo.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_client/testsupport/SDKFolder.h"

#include "sdk/FloatBuffer.h"
#include "sdk/SDKMemory.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// Which library objects were destroyed, in order: a test points an object's destroyFunc here,
// and the call is recorded and passed on to the library's own.
std::vector<std::string> destroyed;
std::map<InterfaceBase*, std::pair<std::string, InterfaceBase::DestroyFunc>> watched;

void recordDestroy(InterfaceBase* ob)
{
	const auto it = watched.find(ob);
	ASSERT_NE(it, watched.end());
	destroyed.push_back(it->second.first);
	const InterfaceBase::DestroyFunc original = it->second.second;
	watched.erase(it);
	original(ob);
}

void watch(InterfaceBase* ob, const std::string& name)
{
	watched[ob] = { name, ob->destroyFunc };
	ob->destroyFunc = recordDestroy;
}

class LoadedLibrary : public testing::Test
{
protected:
	void SetUp() override
	{
		makeSDKFolder(tmp.file("sdk"), VELTRA_SDK_LIBRARY_PATH, { "libveltra_sdk.so" });
		FileUtils::createDir(tmp.file("appdata"));
		context = new VeltraContext();
		String error;
		ASSERT_EQ(context->initialise(tmp.file("sdk"), tmp.file("appdata"), error), 0) << error.str();
		ASSERT_TRUE(context->isInitialised());

		root = new SceneNodeRoot();
		settings = SceneNodeRenderSettings::getDefaults();
		settings->width.set(16);
		settings->height.set(12);
		root->addNode(settings);
		destroyed.clear();
	}

	void TearDown() override
	{
		setSDKAllocationLimit(0);
		EXPECT_TRUE(watched.empty()) << "objects left alive";
	}

	TestUtils::TempDir tmp;
	Reference<VeltraContext> context;
	Reference<SceneNodeRoot> root;
	Reference<SceneNodeRenderSettings> settings;
};

} // namespace

TEST_F(LoadedLibrary, RenderBufferIsMadeByTheLibraryWithTheConstructorsTexts)
{
	RenderBufferRef buffer = createRenderBuffer(*context, root);
	ASSERT_TRUE(buffer.nonNull());
	EXPECT_NE(buffer->masterBuffer.get(), nullptr);
	EXPECT_EQ(buffer->getRefCount(), 1);

	try
	{
		createRenderBuffer(*context, new SceneNodeRoot());
		ADD_FAILURE() << "no exception";
	}
	catch(VeltraException& e)
	{
		EXPECT_EQ(e.what(), "no render settings node found.");
	}

	// More than the machine can hold: refused before anything is kept.
	settings->width.set(1000000);
	settings->height.set(1000000);
	try
	{
		createRenderBuffer(*context, root);
		ADD_FAILURE() << "no exception";
	}
	catch(VeltraException& e)
	{
		EXPECT_EQ(e.what().rfind("Error while allocating image buffer: ", 0), 0u) << e.what();
	}

	VeltraContext empty;
	EXPECT_THROW(createRenderBuffer(empty, root), VeltraException);
}

// The handles of one in-memory scene let go of their library objects in their fixed orders, and
// every object made is destroyed.
TEST_F(LoadedLibrary, HandlesReleaseTheirObjectsInOrder)
{
	RenderBufferRef buffer = createRenderBuffer(*context, root);
	Reference<UInt8Buffer> uint8 = new UInt8Buffer();
	Reference<FloatBuffer> floats = new FloatBuffer();

	Reference<DataManager> data = new DataManager(*context);
	watch(data->api.getPointer(), "DataManagerDLLAPI");
	watch(data->textureManager->api.getPointer(), "TextureManagerDLLAPI");
	data = Reference<DataManager>();
	EXPECT_EQ(destroyed, (std::vector<std::string>{ "DataManagerDLLAPI", "TextureManagerDLLAPI" }));

	destroyed.clear();
	{
		Reference<ToneMapper> tm = new ToneMapper(*context, buffer, uint8, floats);
		EXPECT_TRUE(tm->getErrorString().empty()) << tm->getErrorString().str();
		watch(tm->api.getPointer(), "ToneMapperDLLAPI");
		Reference<ImageSaver> saver = new ImageSaver(*context, String(tmp.file("scene.vls")), buffer, uint8, floats, settings);
		watch(saver->api.getPointer(), "ImageSaverDLLAPI");
		EXPECT_EQ(buffer->getRefCount(), 4); // here, both handles and the library's tone mapper
		Reference<HardwareInfo> info = new HardwareInfo(*context);
		watch(info->api.getPointer(), "HardwareInfoDLLAPI");
		Handle<OpenCLDeviceList> list = info->getOpenCLDevices();
		watch(list.getPointer(), "OpenCLDeviceList");
	}
	// Made in that order, released in reverse.
	EXPECT_EQ(destroyed, (std::vector<std::string>{ "OpenCLDeviceList", "HardwareInfoDLLAPI", "ImageSaverDLLAPI", "ToneMapperDLLAPI" }));
	EXPECT_EQ(buffer->getRefCount(), 1);
	EXPECT_EQ(uint8->getRefCount(), 1);
	EXPECT_EQ(floats->getRefCount(), 1);
}

TEST_F(LoadedLibrary, ToneMapperUpdateResults)
{
	RenderBufferRef buffer = createRenderBuffer(*context, root);
	Reference<UInt8Buffer> uint8 = new UInt8Buffer();
	Reference<FloatBuffer> floats = new FloatBuffer();
	Reference<SceneNodeTonemapping> tonemapping = new SceneNodeTonemapping();
	Reference<SceneNodeCamera> camera = new SceneNodeCamera();

	// Accepted: both buffers sized to the settings' image.
	{
		Reference<ToneMapper> tm = new ToneMapper(*context, buffer, uint8, floats);
		ASSERT_EQ(tm->update(tonemapping, settings, camera), 0) << tm->getErrorString().str();
		EXPECT_EQ(uint8->image.getWidth(), 16u);
		EXPECT_EQ(uint8->image.getHeight(), 12u);
		EXPECT_EQ(uint8->image.getBytesPP(), 4u);
		EXPECT_EQ(floats->width, 16u);
		EXPECT_EQ(floats->height, 12u);
		EXPECT_EQ(floats->pixels.size(), 16u * 12u * 4u);
	}

	// Refused by the library (no camera): 1 with the reason; valid nodes after it are taken (0)
	// and clear the reason: refused settings do not stop the tone mapper.
	{
		Reference<ToneMapper> tm = new ToneMapper(*context, buffer, uint8, floats);
		EXPECT_EQ(tm->update(tonemapping, settings, nullptr), 1);
		EXPECT_FALSE(tm->getErrorString().empty());
		EXPECT_EQ(tm->update(tonemapping, settings, camera), 0);
		EXPECT_TRUE(tm->getErrorString().empty());
	}

	// A buffer that cannot be had: 4 with the size in the text, then 1.
	struct Case { Reference<UInt8Buffer> uint8; Reference<FloatBuffer> floats; const char* text; };
	const Case cases[] = {
		{ uint8, floats, "Failed to allocate uint8 buffer, res 20000x20000, 1600000000 B" },
		{ nullptr, floats, "Failed to allocate float buffer, res 20000x20000, 6400000000 B" },
	};
	Reference<SceneNodeRenderSettings> big = SceneNodeRenderSettings::getDefaults();
	big->width.set(20000);
	big->height.set(20000);
	for(const Case& c : cases)
	{
		Reference<ToneMapper> tm = new ToneMapper(*context, buffer, c.uint8, c.floats);
		setSDKAllocationLimit(100000000);
		EXPECT_EQ(tm->update(tonemapping, big, camera), 4);
		setSDKAllocationLimit(0);
		EXPECT_EQ(tm->getErrorString(), c.text);
		EXPECT_EQ(tm->update(tonemapping, settings, camera), 1);
	}
	EXPECT_EQ(uint8->image.getWidth(), 16u); // what failed left the buffers as they were
	EXPECT_EQ(floats->width, 16u);
}

// The library's device list is the one the console program reports.
TEST_F(LoadedLibrary, DevicesAreThoseOfTheConsoleProgram)
{
	Reference<HardwareInfo> info = new HardwareInfo(*context);
	Handle<OpenCLDeviceList> list = info->getOpenCLDevices();
	std::vector<std::string> names;
	for(size_t i = 0; i < list->devices.size(); ++i)
		names.push_back(list->devices[i].deviceName.str());

	const std::string console = FileUtils::join(FileUtils::getDirectory(VELTRA_SDK_LIBRARY_PATH), "veltra_console");
	FILE* out = ::popen(("'" + console + "' --gpu_info 2>/dev/null").c_str(), "r");
	ASSERT_NE(out, nullptr);
	std::string text;
	char chunk[4096];
	size_t n;
	while((n = std::fread(chunk, 1, sizeof(chunk), out)) > 0)
		text.append(chunk, n);
	ASSERT_EQ(::pclose(out), 0) << text;
	std::vector<std::string> console_names;
	std::istringstream lines(text);
	std::string line;
	while(std::getline(lines, line))
		if(line.rfind("device_name: ", 0) == 0)
			console_names.push_back(line.substr(13));
	EXPECT_EQ(names, console_names) << text;
}

// The selection round-trips through the user's settings file; every other setting is kept, an
// empty selection overrides the program directory's, and unreadable or unwritable files give
// the prefixed texts.
TEST_F(LoadedLibrary, DeviceSettingsRoundTrip)
{
	// The program directory's own settings.xml chooses a device.
	FileUtils::writeEntireFile(tmp.file("sdk/settings.xml"), std::string("<settings><selected_opencl_devices><device><device_name>P</device_name>"
		"<vendor_name>V</vendor_name><id>1</id></device></selected_opencl_devices></settings>"));
	FileUtils::writeEntireFile(tmp.file("appdata/settings.xml"), std::string("<settings><discovery_port>9123</discovery_port></settings>"));

	DeviceSettings ds(context);
	std::vector<OpenCLDeviceInfo> got = ds.getSelectedDevices();
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].deviceName, "P");

	std::vector<OpenCLDeviceInfo> chosen(2);
	chosen[0].deviceName = "B";
	chosen[0].vendorName = "W";
	chosen[0].id = 7;
	chosen[1].deviceName = "A";
	chosen[1].id = 3;
	ds.setSelectedDevices(chosen);
	got = ds.getSelectedDevices();
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ(got[0].deviceName, "B");
	EXPECT_EQ(got[0].vendorName, "W");
	EXPECT_EQ(got[0].id, 7u);
	EXPECT_EQ(got[1].deviceName, "A");
	EXPECT_EQ(got[1].id, 3u);
	EXPECT_NE(FileUtils::readEntireFile(tmp.file("appdata/settings.xml")).find("<discovery_port>9123</discovery_port>"), std::string::npos);

	ds.setSelectedDevices({});
	EXPECT_TRUE(ds.getSelectedDevices().empty());

	FileUtils::writeEntireFile(tmp.file("appdata/settings.xml"), std::string("<settings><discovery_port>x"));
	for(int i = 0; i < 2; ++i)
	{
		try
		{
			if(i == 0)
				ds.getSelectedDevices();
			else
				ds.setSelectedDevices(chosen);
			ADD_FAILURE() << "no exception";
		}
		catch(VeltraException& e)
		{
			EXPECT_EQ(e.what().rfind(i == 0 ? "Error parsing settings: " : "Error modifying settings: ", 0), 0u) << e.what();
		}
	}

	// A fresh account: the data folder, and the configuration folder above it, are made.
	Reference<VeltraContext> fresh = new VeltraContext();
	String error;
	ASSERT_EQ(fresh->initialise(tmp.file("sdk"), tmp.file("fresh/config/Veltra Renderer"), error), 0) << error.str();
	DeviceSettings(fresh).setSelectedDevices(chosen);
	EXPECT_EQ(DeviceSettings(fresh).getSelectedDevices().size(), 2u);
}
