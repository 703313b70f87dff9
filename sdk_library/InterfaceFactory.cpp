#include "sdk/interface/VeltraContext.h"

#include "sdk/interface/DataManagerDLLAPI.h"
#include "sdk/interface/HardwareInfoDLLAPI.h"
#include "sdk/interface/ImageSaverDLLAPI.h"
#include "sdk/interface/ImageMapDLLAPI.h"
#include "sdk/interface/MaterialSerialisationDLLAPI.h"
#include "sdk/interface/TextureManagerDLLAPI.h"
#include "sdk/interface/ToneMapperDLLAPI.h"
#include "sdk/interface/VeltraInterfaceImpl.h"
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
