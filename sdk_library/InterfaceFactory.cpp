#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/HardwareInfoDLLAPI.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/ImageMapDLLAPI.h"
#include "sdk_client/MaterialSerialisationDLLAPI.h"
#include "sdk_client/RenderBufferDLLAPI.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/InterfaceBase.h"

#include <cstring>

namespace Veltra
{

namespace
{

typedef InterfaceBase* (*MakeInterfaceFunc)();

template <class T>
InterfaceBase* makeInterface()
{
	return new T();
}

struct InterfaceEntry
{
	const char* name;
	MakeInterfaceFunc make; // null while the object is not built: the name answers as unknown
};

// Searched in this order; the first entry whose name has the same length and bytes wins.
const InterfaceEntry interface_table[] = {
	{ "VeltraInterface", makeInterface<VeltraInterfaceImpl> },
	{ "ToneMapperDLLAPI", makeInterface<ToneMapperDLLAPI> },
	{ "ImageSaverDLLAPI", makeInterface<ImageSaverDLLAPI> },
	{ "HardwareInfoDLLAPI", makeInterface<HardwareInfoDLLAPI> },
	{ "MaterialSerialisationDLLAPI", makeInterface<MaterialSerialisationDLLAPI> },
	{ "ImageMapDLLAPI", makeInterface<ImageMapDLLAPI> },
	{ "TextureManagerDLLAPI", makeInterface<TextureManagerDLLAPI> },
	{ "DataManagerDLLAPI", makeInterface<DataManagerDLLAPI> },
	{ "RenderBufferDLLAPI", makeInterface<RenderBufferDLLAPI> },
};

} // namespace

int32_t createInstanceInProcess(const String& name, InterfaceBase** out)
{
	for(const InterfaceEntry& entry : interface_table)
	{
		const size_t len = std::strlen(entry.name);
		if(name.size() == len && std::memcmp(name.data(), entry.name, len) == 0)
		{
			if(!entry.make)
				break;
			*out = entry.make(); // an out-of-memory exception leaves *out unwritten
			return SDKResult_OK;
		}
	}
	*out = nullptr;
	return SDKResult_NoSuchInterface;
}

} // namespace Veltra
