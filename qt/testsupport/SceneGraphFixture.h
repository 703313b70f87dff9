#pragma once

// The scene the scene-graph tests list: one node of every kind the scene format has, read by
// the scene parser from qt/testdata/scene_graph_panel.vls, plus a rectangle light (a kind the
// format cannot write) added by hand. UIDs are out of order in the file, one above 2^31.

#include "scene_io/SceneParser.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneParserExcep.h"
#include "core/FileUtils.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace GuiTest
{

class RectangleLightNode : public Veltra::SceneNode
{
public:
	RectangleLightNode() : SceneNode(Veltra::SceneNodeType_RectangleLight) {}
	Veltra::SceneNodeRef clone() override { return Veltra::SceneNodeRef(); }
	void writeXML(Veltra::OStream&, uint32_t, XMLWriteContext&) override {}
	void visit(SceneNodeVisitContext&) override {}
};

struct FixtureNode
{
	uint32_t uid;
	const char* name;
	int type;
};

// Every node of the fixture in ascending UID order (as unsigned numbers).
inline const std::vector<FixtureNode>& fixtureNodes()
{
	static const std::vector<FixtureNode> nodes = {
		{ 1, "Glass cut", 15 },
		{ 2, "Sky", 10 },
		{ 3, "Tone Mapping", 8 },
		{ 5, "Glass_pane", 4 },
		{ 7, "Main Camera", 1 },
		{ 9, "Grass", 14 },
		{ 12, "Render Settings", 2 },
		{ 21, "Brick", 3 },
		{ 30, "Window", 5 },
		{ 31, "Ball", 6 },
		{ 40, "Green glass medium", 7 },
		{ 54, "Terrain", 13 },
		{ 55, "Ripple", 12 },
		{ 60, "Tone curve", 16 },
		{ 77, "Panel light", 9 },
		{ 100, "About", 11 },
		{ 3000000000u, "Glass", 3 },
	};
	return nodes;
}

inline Reference<Veltra::SceneNodeRoot> loadSceneGraphFixture()
{
	// Appended, not concatenated: GCC's -Warray-bounds misreads the inlined concatenation.
	std::string path = VELTRA_SOURCE_DIR;
	path += "/qt/testdata/scene_graph_panel.vls";
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> root;
	try
	{
		root = parser.parseSceneFile(path, std::vector<std::string>{ FileUtils::getDirectory(path) }, "");
	}
	catch(Veltra::SceneParserExcep& e)
	{
		throw std::runtime_error(e.what());
	}
	if(!parser.warnings.empty())
		throw std::runtime_error("Warning while reading the fixture scene: " + parser.warnings[0].str());
	Reference<Veltra::SceneNode> light = new RectangleLightNode();
	light->setUID(Veltra::SceneNodeUID(77));
	light->setName("Panel light");
	root->addNode(light);
	return root;
}

} // namespace GuiTest
