/*
 * Creates the texture server and the nk cache, gives both the same path restriction, and tears
 * everything down in a fixed order.
 */
#include "render/spectral/SharedDataCache.h"

#include "render/spectral/AllowedPathRoots.h"
#include "render/spectral/ComplexIOR.h"
#include "render/spectral/TextureServer.h"

SharedDataCache::SharedDataCache(const std::string& data_dir)
:	texture_server(new TextureServer(/*use_canonical_keys=*/true)), complex_ior(new ComplexIOR(data_dir))
{}


SharedDataCache::~SharedDataCache()
{
	// Spelled out because implicit destruction runs in reverse declaration order, which would
	// delete the nk cache first and the records last.
	ies_profiles.clear();
	keyed_data_a.clear();
	keyed_data_b.clear();
	texture_server.reset();
	complex_ior.reset();
}


void SharedDataCache::setAllowedRoots(const AllowedPathRoots& roots)
{
	texture_server->setAllowedRoots(roots);
	complex_ior->setAllowedRoots(roots);
}
