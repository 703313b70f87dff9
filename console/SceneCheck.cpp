#include "console/SceneCheck.h"

#include "scene_io/SceneParser.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/GlobalData.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace
{

void loadAnyMeshFile(const Veltra::String& path, Veltra::Mesh& mesh, double scale)
{
	loadMeshFile(path.str(), mesh, (float)scale);
}

// One error of a pass, ordered by where its node stands in the file.
struct NodeError
{
	uint64_t line;
	uint64_t column;
	std::string message;

	bool operator<(const NodeError& o) const { return line != o.line ? line < o.line : column < o.column; }
};

// Runs one pass over every node the parser read, each node on its own so that one failing
// node does not hide the errors of the others. The errors come in file order.
std::vector<NodeError> runPass(Veltra::SceneNodeRoot& root, const SceneParser& parser, SceneNodeVisitContext& context)
{
	std::vector<NodeError> errors;
	for(Veltra::SceneNode::ChildIterator it = root.child_begin; it != root.child_end; ++it)
	{
		Veltra::SceneNode* node = it->second.getPointer();
		try
		{
			node->traverse(context);
		}
		catch(Veltra::Exception& e)
		{
			const SceneParser::NodePlace* place = parser.placeOf(node);
			const uint64_t unknown = std::numeric_limits<uint64_t>::max();
			errors.push_back(NodeError{ place ? place->line : unknown, place ? place->column : unknown, e.what() + parser.locationOf(node) });
		}
	}
	std::stable_sort(errors.begin(), errors.end());
	return errors;
}

// The checks a render makes before it starts that the parser leaves to later passes.
std::vector<NodeError> checkGraph(Veltra::SceneNodeRoot& root, const SceneParser& parser, const std::string& scene_path)
{
	std::vector<NodeError> errors;
	Veltra::SceneNodeRef settings_node = root.getRenderSettings();
	if(settings_node.nonNull())
	{
		const Veltra::SceneNodeRenderSettings& settings = *settings_node.downcastToPtr<Veltra::SceneNodeRenderSettings>();
		const SceneParser::NodePlace* place = parser.placeOf(settings_node.getPointer());
		const std::pair<const char*, int32_t> sizes[] = { { "width", settings.width.value }, { "height", settings.height.value } };
		for(const auto& s : sizes)
			if(s.second <= 0)
				errors.push_back(NodeError{ place ? place->line : 0, place ? place->column : 0, std::string("Image ") + s.first +
					" must be at least 1, not " + StringUtils::toString(s.second) + "." + parser.locationOf(settings_node.getPointer()) });
	}

	SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
	std::vector<NodeError> bind_errors = runPass(root, parser, bind);
	errors.insert(errors.end(), bind_errors.begin(), bind_errors.end());
	if(!errors.empty())
		return errors; // loading needs bound references

	std::unique_ptr<SceneNodeVisitContext> load(root.createVisitContext(SceneNodeVisitContext::Kind_LoadData, scene_path,
		FileUtils::getDirectory(scene_path)));
	return runPass(root, parser, *load);
}

void printWarnings(const SceneParser& parser, PrintOutput& err)
{
	for(size_t i = 0; i < parser.warnings.size(); ++i)
		err.print("Warning: " + parser.warnings[i].str());
}

} // namespace


int checkSceneFile(const std::string& scene_path, const std::vector<std::string>& search_dirs, PrintOutput& out, PrintOutput& err)
{
	// Every mesh format a scene may name, as a render reads them.
	Veltra::SceneNodeMesh::setMeshFileLoader(loadAnyMeshFile);

	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> root;
	try
	{
		root = parser.parseSceneFile(scene_path, search_dirs, /*settings_xml=*/"");
	}
	catch(Veltra::SceneParserExcep& e)
	{
		printWarnings(parser, err);
		err.print("Error: " + e.what());
		return 1;
	}
	printWarnings(parser, err);

	const std::vector<NodeError> errors = checkGraph(*root, parser, scene_path);
	for(const NodeError& e : errors)
		err.print("Error: " + e.message);
	if(!errors.empty())
		return 1;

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

