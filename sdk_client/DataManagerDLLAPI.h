#pragma once

#include "core/Reference.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"

class SharedDataCache;

namespace Veltra
{

// Made by the factory under "DataManagerDLLAPI": owns the render-independent data cache
// (loaded textures and data tables) that a host keeps alive across renders and hands to each.
class DataManagerDLLAPI : public InterfaceBase
{
public:
	DataManagerDLLAPI();
	~DataManagerDLLAPI() override; // releases the cache

	// A new cache for the program directory replaces the held one, which is destroyed unless
	// someone else holds it. If making the new cache fails, the old one stays.
	virtual void initialise(const String& base_dir);

	Reference<SharedDataCache> sharedDataCache; // null until initialise
};

} // namespace Veltra
