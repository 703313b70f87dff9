/*
 * Turns one XML update document into scene nodes in a single forward pass, carrying the current
 * dirty flags from sibling to sibling and handing each wrapped element to the scene parser.
 */
#include "networking/NodeUpdateDocument.h"

#include "scene_io/SceneParser.h"
#include "scene_io/XMLParseUtils.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <pugixml.hpp>

#include <cstring>


void readNodeUpdateDocument(const std::string& xml, SceneParser& parser, const ScenePathContext& path_context,
	Veltra::Vector<Veltra::SceneNodeRef>& nodes_out)
{
	// As a fragment, so that a document without an element parses and is told apart.
	pugi::xml_document doc;
	if(!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_fragment))
		throw Veltra::Exception("Error parsing XML");
	// Skips top-level text, which a fragment may hold; elements after the first are ignored.
	const pugi::xml_node update = doc.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
	if(!update)
		throw Veltra::Exception("doc.first_child() was NULL");

	uint32_t dirty_flags = 0;
	for(pugi::xml_node child = update.first_child(); child; child = child.next_sibling())
	{
		if(child.type() != pugi::node_element)
			continue;
		if(std::strcmp(child.name(), "dirty_flags") == 0)
		{
			try
			{
				// The cast drops the high half: 4294967301 (2^32 + 5) gives 5.
				dirty_flags = (uint32_t)StringUtils::stringToUInt64(XMLParseUtils::getElementText(child));
			}
			catch(StringUtilsExcep& e)
			{
				throw Veltra::Exception("Invalid dirty_flags: " + std::string(e.what()));
			}
			continue;
		}
		// Only the first element inside the wrapper is parsed; further ones are passed over.
		const pugi::xml_node element = child.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
		if(!element)
			throw Veltra::Exception("Node update element '" + std::string(child.name()) + "' holds no scene element.");
		Veltra::SceneNodeRef node = parser.parseSceneElement(element, path_context);
		// Reached only once the parse has succeeded, so a child that throws adds no node.
		node->setDirtyFlags(dirty_flags);
		nodes_out.push_back(node);
	}
}
