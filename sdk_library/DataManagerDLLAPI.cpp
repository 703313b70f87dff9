#include "sdk_client/DataManagerDLLAPI.h"

#include "render/spectral/SharedDataCache.h"

namespace Veltra
{

DataManagerDLLAPI::DataManagerDLLAPI() {}

DataManagerDLLAPI::~DataManagerDLLAPI() {}

void DataManagerDLLAPI::initialise(const String& base_dir)
{
	sharedDataCache = Reference<SharedDataCache>(new SharedDataCache(toStdString(base_dir)));
}

} // namespace Veltra
