#include "console/SceneCheck.h"

#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneParserExcep.h"

#include <map>

int checkSceneFile(const std::string& scene_path, const std::vector<std::string>& search_dirs, PrintOutput& out)
{
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> root;
	try
	{
		root = parser.parseSceneFile(scene_path, search_dirs, /*settings_xml=*/"");
	}
	catch(Veltra::SceneParserExcep& e)
	{
		for(size_t i = 0; i < parser.warnings.size(); ++i)
			out.print("Warning: " + parser.warnings[i].str());
		out.print("Error: SceneParserExcep: " + e.what());
		return 1;
	}

	for(size_t i = 0; i < parser.warnings.size(); ++i)
		out.print("Warning: " + parser.warnings[i].str());

	// Count the nodes by kind, in a stable order.
	std::map<std::string, int> counts;
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		counts[Veltra::SceneNode::getTypeName(it->second->getNodeType()).str()]++;

	out.print("Read scene '" + scene_path + "': " + StringUtils::toString((uint64_t)root->getUIDTable().size()) + " nodes.");
	for(const auto& c : counts)
		out.print("  " + c.first + ": " + StringUtils::toString((int32_t)c.second));

	Veltra::SceneNodeRef settings_node = root->getRenderSettings();
	if(settings_node.nonNull())
	{
		const Veltra::SceneNodeRenderSettings* settings = settings_node.downcastToPtr<Veltra::SceneNodeRenderSettings>();
		out.print("  image size: " + StringUtils::toString(settings->width.value) + " x " + StringUtils::toString(settings->height.value));
	}
	return 0;
}
