#include "render/loader/SceneLoader.h"

#include "render/geometry/Medium.h"
#include "sdk/Medium.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMedium.h"

using Veltra::SceneLoaderExcep;


Reference<Medium> SceneLoader::getOrLoadMedium(Veltra::SceneNode* node, SceneLoadContext&)
{
	const Veltra::SceneNodeMedium* medium_node =
		node && node->getNodeType() == Veltra::SceneNodeType_Medium ? static_cast<const Veltra::SceneNodeMedium*>(node) : nullptr;
	if(!medium_node || medium_node->medium.isNull())
		throw SceneLoaderExcep("Invalid medium node.");

	// Equal descriptions share one medium; a node is loaded once.
	const auto by_hash = media_by_hash.find(medium_node->medium->getHash());
	if(by_hash != media_by_hash.end())
		return by_hash->second;
	const auto by_uid = media_by_uid.find(node->getUID().value());
	if(by_uid != media_by_uid.end())
		return by_uid->second;

	throwNotAvailable(node, "medium loading");
}
