#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"
#include "sdk/InterfaceBase.h"

namespace Veltra
{

class DataManagerDLLAPI;
class TextureManagerDLLAPI;
class VeltraContext;

// Host-side handle of the texture manager interface object.
class TextureManager : public ThreadSafeRefCounted
{
public:
	// Creates "TextureManagerDLLAPI" and gives it the context's program directory as the base
	// directory of texture paths. It serves textures once a data manager has bound it.
	explicit TextureManager(const VeltraContext& context);
	~TextureManager() override;

	Handle<TextureManagerDLLAPI> api;
};

// Host-side handle of the render-independent data (the shared data cache) that a host keeps
// across renders, with the texture manager bound to the same texture cache.
class DataManager : public ThreadSafeRefCounted
{
public:
	// Creates "DataManagerDLLAPI" and initialises it with the program directory, then the
	// texture manager, bound to the cache's texture server. Failures throw VeltraException
	// (std::bad_alloc for memory); whatever was made by then is released.
	explicit DataManager(const VeltraContext& context);
	// Releases the interface object, then the texture manager.
	~DataManager() override;

	Reference<TextureManager> textureManager;
	Handle<DataManagerDLLAPI> api;
};

} // namespace Veltra
