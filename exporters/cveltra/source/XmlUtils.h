#pragma once

#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// Building and storing XML documents with TinyXML.

// Appends to the parent a new element of that name holding one text node with the value.
TiXmlElement* addTextElement(TiXmlNode* parent, const std::string& name, const std::string& value);
// As addTextElement, the value written with "%i".
TiXmlElement* addIntElement(const std::string& name, int32_t value, TiXmlNode* parent);
// As addTextElement, the value written with "%08f" (1.5 gives 1.500000).
TiXmlElement* addRealElement(const std::string& name, double value, TiXmlNode* parent);

// Reads and parses the file into the document. False only when the file cannot be opened: a
// parse error stays in the document's error state.
bool loadXmlDocument(TiXmlDocument& document, const std::string& path);
// Writes the document to the file, replacing it. False when the file cannot be opened or
// written completely.
bool saveXmlDocument(const TiXmlDocument& document, const std::string& path);
