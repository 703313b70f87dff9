#pragma once

#include "core/Exception.h"
#include "sdk/VeltraString.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace Veltra
{

// Error of the typed XML element readers. pos is the byte offset of the offending element in
// its document (-1 when unknown), so the scene parser can say where the error is.
class SceneParseUtilsExcep : public Exception
{
public:
	SceneParseUtilsExcep(const String& msg_, int64_t pos_ = -1) : Exception(msg_.str()), pos(pos_) {}

	int64_t pos;
};

} // namespace Veltra

// Typed readers of XML element text. Every error message ends with the context of the
// element concerned (elementToString).
namespace XMLParseUtils
{

// "  (In element 'scene/camera/aperture_radius'):\n" followed by the element as XML, cut after
// 80 bytes (never inside a UTF-8 sequence) with "..." appended. While confidential mode is on
// (see ConfidentialScope) the XML is replaced by "(content withheld)".
Veltra::String elementToString(pugi::xml_node elem);

// The element as XML, cut and withheld as in elementToString.
std::string elementXML(pugi::xml_node elem);

// A text value as quoted in a message: cut after 80 bytes (never inside a UTF-8 sequence)
// with "..." appended, and "(content withheld)" in confidential mode.
std::string quoteText(const std::string& text);

// The names of the elements from the document element down to elem, joined with '/'.
std::string elementPath(pugi::xml_node elem);

// Leading space, tab, CR and LF skipped; text starting with "true" or "false".
bool parseBool(pugi::xml_node elem);
bool parseBoolChild(pugi::xml_node parent, const char* name);

// Signed 32-bit decimal with optional surrounding whitespace.
int32_t parseInt(pugi::xml_node elem);
int32_t parseIntChild(pugi::xml_node parent, const char* name);
// The same as parseIntChild.
int32_t getChildElement(pugi::xml_node parent, const char* name);

// Signed 64-bit decimal, read and reported as parseInt reads an int32.
int64_t parseInt64(pugi::xml_node elem);

// Decimal real with optional surrounding whitespace; "Inf", "+Inf", "-Inf" and "NaN" too (the
// writer's words for the special values). A number too large for a double is an error.
double parseDouble(pugi::xml_node elem);
double parseDoubleChild(pugi::xml_node parent, const char* name);
// The same, for values the writer never makes non-finite (geometry, camera, sizes): the
// special values are an error naming the element.
double parseFiniteDouble(pugi::xml_node elem);

// Unsigned 32-bit decimal with optional surrounding whitespace.
uint32_t parseUInt(pugi::xml_node elem);

// All text and CDATA children concatenated, so that split CDATA sections read back whole.
std::string getElementText(pugi::xml_node elem);
std::string parseStringChild(pugi::xml_node parent, const char* name);

// The first child element of that name; throws "could not find element '<name>'." + context.
pugi::xml_node getRequiredChild(pugi::xml_node parent, const char* name);

// Reads a real number from text as parseDouble does; false when the text holds no number, holds
// anything but whitespace after it, or holds a number too large for a double (then *overflowed
// is set, when given).
bool parseDoubleText(const std::string& text, double& value_out, bool* overflowed = nullptr);

// "\n  at line L, column C of '<path>'" for a byte offset into the file at path (as the readers'
// errors carry it); empty when the offset is unknown or the file cannot be read.
std::string locationInFile(const std::string& path, int64_t pos);

// While an object of this class lives on a thread, elementToString on that thread withholds
// element content (used while decrypted data is parsed). Scopes nest.
class ConfidentialScope
{
public:
	explicit ConfidentialScope(bool confidential);
	~ConfidentialScope();

	ConfidentialScope(const ConfidentialScope&) = delete;
	ConfidentialScope& operator=(const ConfidentialScope&) = delete;

private:
	bool previous;
};

bool isConfidential();

} // namespace XMLParseUtils
