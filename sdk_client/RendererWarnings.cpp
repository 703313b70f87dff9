/*
 * Picks the warnings out of log lines and adds scene names to the nodes they mention, in one
 * left-to-right scan against a table of the root's named children.
 */
#include "sdk_client/RendererWarnings.h"

#include "sdk/SceneNode.h"

#include <cctype>
#include <cstdint>
#include <map>

namespace Veltra
{

bool isRendererWarning(const std::string& line)
{
	size_t i = 0;
	while(i < line.size() && (line[i] == ' ' || line[i] == '\t'))
		++i;
	// compare accepts i equal to the line's length, so an empty or blank line gives false instead
	// of throwing.
	return line.compare(i, 8, "WARNING:") == 0 || line.compare(i, 8, "Warning:") == 0;
}


std::string withNodeNames(const std::string& line, const SceneNodeRoot& root)
{
	std::map<uint32_t, std::string> names;
	for(SceneNode::ChildIterator it = root.childBegin(); it != root.childEnd(); ++it)
		if(it->second.nonNull())
		{
			const std::string name = it->second->getName().str();
			if(!name.empty())
				names[it->first.value()] = name;
		}

	static const char* const kinds[] = { "sphere ", "rectangle ", "displaced quad ", "object ", "mesh ", "model ", "UID " };
	std::string out;
	size_t i = 0;
	while(i < line.size())
	{
		bool replaced = false;
		for(const char* kind : kinds)
		{
			const std::string k = kind;
			// A kind word at a word's start, followed by digits that end the word.
			if(line.compare(i, k.size(), k) != 0 || (i > 0 && std::isalnum((unsigned char)line[i - 1])))
				continue;
			size_t end = i + k.size();
			while(end < line.size() && std::isdigit((unsigned char)line[end]))
				++end;
			// At most 9 digits are taken, so the number, up to 999999999, fits in 32 bits and
			// stoul cannot throw.
			if(end == i + k.size() || end - (i + k.size()) > 9 || (end < line.size() && std::isalnum((unsigned char)line[end])))
				continue;
			const auto found = names.find((uint32_t)std::stoul(line.substr(i + k.size(), end - i - k.size())));
			out += line.substr(i, end - i);
			if(found != names.end())
				out += " ('" + found->second + "')";
			// Goes on after the digits, so an inserted name is never itself searched for kind
			// words.
			i = end;
			replaced = true;
			break;
		}
		if(!replaced)
			out += line[i++];
	}
	return out;
}

} // namespace Veltra
