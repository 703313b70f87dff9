#include "sdk_client/DataManager.h"

#include "sdk_client/CreateInterface.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/TextureManagerDLLAPI.h"

namespace Veltra
{

TextureManager::TextureManager(const VeltraContext& context)
:	api(createInterface<TextureManagerDLLAPI>(context, "TextureManagerDLLAPI"))
{
	api->setBaseDir(context.basePath);
}

TextureManager::~TextureManager() {}


DataManager::DataManager(const VeltraContext& context)
:	api(createInterface<DataManagerDLLAPI>(context, "DataManagerDLLAPI"))
{
	try
	{
		api->initialise(context.basePath);
		textureManager = Reference<TextureManager>(new TextureManager(context));
	}
	catch(VeltraException&)
	{
		throw;
	}
	catch(Exception& e)
	{
		throw VeltraException(String(e.what()));
	}
	// Both interface objects now see one texture cache.
	textureManager->api->bindSharedDataCache(api->sharedDataCache);
}

// Members go in reverse order: the interface object first, then the texture manager.
DataManager::~DataManager() {}

} // namespace Veltra
