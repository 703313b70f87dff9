/*
 * Wraps TinyXML for elements that hold a single text value and for file access through stdio
 * handles opened here. The number helpers format into a local buffer and go through
 * addTextElement.
 */
#include "exporters/cveltra/source/XmlUtils.h"

#include <tinyxml.h>

#include <cstdio>

TiXmlElement* addTextElement(TiXmlNode* parent, const std::string& name, const std::string& value)
{
	TiXmlElement* element = new TiXmlElement(name.c_str());
	// LinkEndChild hands ownership to the parent node, so callers must not delete the returned
	// element.
	element->LinkEndChild(new TiXmlText(value.c_str()));
	parent->LinkEndChild(element);
	return element;
}

TiXmlElement* addIntElement(const std::string& name, int32_t value, TiXmlNode* parent)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%i", value);
	return addTextElement(parent, name, buf);
}

TiXmlElement* addRealElement(const std::string& name, double value, TiXmlNode* parent)
{
	char buf[512];
	// The longest double takes 317 characters here: sign, 309 digits, point and six decimals.
	std::snprintf(buf, sizeof(buf), "%08f", value);
	return addTextElement(parent, name, buf);
}

bool loadXmlDocument(TiXmlDocument& document, const std::string& path)
{
	FILE* f = std::fopen(path.c_str(), "rb");
	if(!f)
		return false;
	document.LoadFile(f);
	std::fclose(f);
	return true;
}

bool saveXmlDocument(const TiXmlDocument& document, const std::string& path)
{
	FILE* f = std::fopen(path.c_str(), "w");
	if(!f)
		return false;
	document.Print(f);
	const bool written = !std::ferror(f);
	// fclose comes first so the file is closed even after a failed print.
	return std::fclose(f) == 0 && written;
}
