/*
 * Writes the building blocks of a scene file: indented tags, one-line elements, number lists,
 * escaped text and paths. The one-line writers turn their value into text before calling
 * writeLine, so a number that numberText refuses leaves nothing of its line in the stream. Paths
 * first take the form the context's options ask for and are then escaped like other text. Nothing
 * is remembered here between calls; what carries over lives in the stream and the XMLWriteContext.
 */
#include "sdk/XMLWriteUtils.h"

#include "sdk/KeyFrame.h"
#include "sdk/OStream.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstring>

using Veltra::OStream;
using Veltra::String;


XMLElementScope::XMLElementScope(OStream& stream_, uint32_t depth_, const char* name_)
:	stream(stream_), depth(depth_), name(name_)
{
	XMLWriteUtils::writeOpenTag(stream, depth, name);
}

// Destructors are noexcept by default, so without noexcept(false) the rethrow below would end the
// program through std::terminate.
XMLElementScope::~XMLElementScope() noexcept(false)
{
	// The closing line is written on the way out of an exception too; a failing stream must
	// not throw out of a destructor while another exception is in flight.
	try
	{
		XMLWriteUtils::writeCloseTag(stream, depth, name);
	}
	catch(...)
	{
		// The stream's exception has been caught and no longer counts, so 0 means the scope ended
		// normally and the failure may go on to the caller. Any other count means unwinding is
		// under way, and the failure is dropped in favour of the first exception.
		if(std::uncaught_exceptions() == 0)
			throw;
	}
}


namespace XMLWriteUtils
{

static const char TABS[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

void writeTabs(OStream& stream, uint32_t depth)
{
	// Depth 37 goes out as 16, 16 and 5 tabs; one write takes at most the 16 that TABS holds.
	while(depth > 0)
	{
		const uint32_t n = depth < 16 ? depth : 16;
		stream.write(TABS, n);
		depth -= n;
	}
}

void writeOpenTag(OStream& stream, uint32_t depth, const char* name)
{
	writeTabs(stream, depth);
	stream.write('<');
	stream.write(name);
	stream.write(">\n", 2);
}

void writeCloseTag(OStream& stream, uint32_t depth, const char* name)
{
	writeTabs(stream, depth);
	stream.write("</", 2);
	stream.write(name);
	stream.write(">\n", 2);
}

// tabs, "<name>", value, "</name>", line feed.
static void writeLine(OStream& stream, uint32_t depth, const char* name, const char* value, size_t value_len)
{
	writeTabs(stream, depth);
	stream.write('<');
	stream.write(name);
	stream.write('>');
	// The value goes out as it is, so text that may hold markup characters has to be escaped or
	// wrapped in CDATA by the caller.
	stream.write(value, value_len);
	stream.write("</", 2);
	stream.write(name);
	stream.write(">\n", 2);
}

static void writeLine(OStream& stream, uint32_t depth, const char* name, const std::string& value)
{
	writeLine(stream, depth, name, value.data(), value.size());
}

std::string numberText(double value, const char* name)
{
	if(!std::isfinite(value))
		throw Veltra::NonFiniteNumberException(std::string("<") + name + "> would hold " + StringUtils::doubleToString(value) +
			": a scene file holds finite numbers only.");
	return StringUtils::doubleToString(value);
}

void writeDouble(OStream& stream, uint32_t depth, const char* name, double value)
{
	writeLine(stream, depth, name, numberText(value, name));
}

void writeInt(OStream& stream, uint32_t depth, const char* name, int32_t value)
{
	writeLine(stream, depth, name, StringUtils::toString(value));
}

void writeBool(OStream& stream, uint32_t depth, const char* name, bool value)
{
	writeLine(stream, depth, name, value ? std::string("true") : std::string("false"));
}

void writeUID(OStream& stream, uint32_t depth, const char* name, Veltra::SceneNodeUID uid)
{
	writeLine(stream, depth, name, StringUtils::uint32ToDecimal(uid.value()));
}

static bool isXMLWhitespace(char c)
{
	return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Whitespace at either end, or two whitespace bytes together, would not survive a reader
// that trims or collapses text, so such values go into CDATA unchanged.
static bool needsCDATA(const String& value)
{
	const size_t n = value.size();
	// Must come before the end test below, where n - 1 would wrap round for an empty value.
	if(n == 0)
		return false;
	if(isXMLWhitespace(value[0]) || isXMLWhitespace(value[n - 1]))
		return true;
	// A lone line feed between two words is not enough: "a\nb" is escaped as usual, while "a \nb"
	// goes into CDATA.
	for(size_t i = 1; i < n; ++i)
		if(isXMLWhitespace(value[i - 1]) && isXMLWhitespace(value[i]))
			return true;
	return false;
}

String makeCDATASection(const String& text)
{
	std::string out = "<![CDATA[";
	// 12 is the 9-byte opening plus the 3-byte closing; each split adds 12 more bytes, for which
	// the string grows by itself.
	out.reserve(text.size() + 12);
	const std::string& s = text.str();
	size_t start = 0;
	while(true)
	{
		// For the text "a]]>b" pos is 1: "a]]" is copied, the section is closed and reopened, and
		// start becomes 3, so the next section begins with ">b".
		const size_t pos = s.find("]]>", start);
		if(pos == std::string::npos)
		{
			out.append(s, start, std::string::npos);
			break;
		}
		// End the section between "]]" and ">" and start a new one, so "]]>" never closes it early.
		out.append(s, start, pos + 2 - start);
		out += "]]><![CDATA[";
		start = pos + 2;
	}
	out += "]]>";
	return String(std::move(out));
}

String escapeXMLString(const String& text)
{
	std::string out;
	out.reserve(text.size());
	for(size_t i = 0; i < text.size(); ++i)
	{
		const char c = text[i];
		// Working byte by byte is sound for UTF-8: the bytes of a multi-byte character are all
		// 0x80 or above and match none of these cases.
		switch(c)
		{
		case '&': out += "&amp;"; break;
		case '<': out += "&lt;"; break;
		case '>': out += "&gt;"; break;
		case '"': out += "&quot;"; break;
		default: out += c; break;
		}
	}
	return String(std::move(out));
}

void writeCDATAString(OStream& stream, uint32_t depth, const char* name, const String& value)
{
	if(needsCDATA(value))
		writeLine(stream, depth, name, makeCDATASection(value).str());
	else
		writeLine(stream, depth, name, escapeXMLString(value).str());
}

// The context selects one of three forms: joined to scene_dir, joined but turned back into a
// relative path when it lies inside scene_dir, or made relative directly. Failing to find a
// relative form is not an error for the caller, who gets the joined or the stored path instead.
String pathForWriting(const String& stored_path, const XMLWriteContext& context)
{
	if(stored_path.empty())
		return stored_path;
	if(context.absolute_paths)
	{
		const std::string full = FileUtils::join(context.scene_dir.str(), stored_path.str());
		if(context.relative_inside_scene_dir && !context.scene_dir.empty())
		{
			try
			{
				const std::string relative = FileUtils::getRelativePath(context.scene_dir.str(), full);
				// Accepts only a result that stays inside scene_dir. rfind with position 0 matches
				// at the start alone, so "../x" is turned down while a file named "..x" passes.
				// The join with a dummy folder turns down a result that join hands back unchanged.
				if(!relative.empty() && relative != ".." && relative.rfind("../", 0) != 0 && FileUtils::join("d", relative) != relative)
					return String(relative);
			}
			catch(FileUtils::FileUtilsExcep&)
			{} // no relative form: written whole
		}
		return String(full);
	}
	try
	{
		return String(FileUtils::getRelativePath(context.scene_dir.str(), stored_path.str()));
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		// No relative form (empty scene directory, another drive or root): keep the stored path.
		return stored_path;
	}
}

String exportDirBesideScene(const String& scene_path, const String& scene_dir, const char* suffix)
{
	// Only the file name is taken from the scene path: the directory part is scene_dir already.
	const std::string base = FileUtils::removeExtension(FileUtils::getFilename(scene_path.str()));
	return String(FileUtils::join(scene_dir.str(), base + suffix));
}

void writePath(OStream& stream, uint32_t depth, const String& stored_path, const XMLWriteContext& context)
{
	writeCDATAString(stream, depth, "path", pathForWriting(stored_path, context));
}

// Reads n doubles from v without a check; the callers here ask for 2, 3 or 4.
static void writeNumbersLine(OStream& stream, uint32_t depth, const char* name, const double* v, int n)
{
	std::string text;
	for(int i = 0; i < n; ++i)
	{
		// The space goes before each number but the first, so three numbers get two spaces and
		// none at the end, unlike the line writeMatrix3 produces.
		if(i > 0)
			text += ' ';
		text += numberText(v[i], name);
	}
	writeLine(stream, depth, name, text);
}

void writeVec2(OStream& stream, uint32_t depth, const char* name, const double* v)
{
	writeNumbersLine(stream, depth, name, v, 2);
}

void writeVec2(OStream& stream, uint32_t depth, const char* name, double x, double y)
{
	const double v[2] = { x, y };
	writeNumbersLine(stream, depth, name, v, 2);
}

void writeVec3(OStream& stream, uint32_t depth, const char* name, const double* v)
{
	writeNumbersLine(stream, depth, name, v, 3);
}

void writeVec3(OStream& stream, uint32_t depth, const char* name, double x, double y, double z)
{
	const double v[3] = { x, y, z };
	writeNumbersLine(stream, depth, name, v, 3);
}

void writeMatrix2(OStream& stream, uint32_t depth, const char* name, const double* m)
{
	writeNumbersLine(stream, depth, name, m, 4);
}

void writeMatrix3(OStream& stream, uint32_t depth, const char* name, const double* m)
{
	writeOpenTag(stream, depth, name);
	writeTabs(stream, depth + 1);
	for(int i = 0; i < 9; ++i)
	{
		stream.write(numberText(m[i], name));
		stream.write(' ');
	}
	stream.write('\n');
	writeCloseTag(stream, depth, name);
}

void writeVec2Translation(OStream& stream, uint32_t depth, double a, double b)
{
	writeVec2(stream, depth, "translation", a, b);
}

const double IDENTITY3[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };

// The comparison is exact, with no tolerance: 0.9999999 on the diagonal is not the identity.
// Negative zero equals 0 and passes, while a NaN equals nothing, so such a matrix goes on to be
// written and numberText refuses it.
bool isIdentity3(const double* m)
{
	for(int i = 0; i < 9; ++i)
		if(m[i] != IDENTITY3[i])
			return false;
	return true;
}

void writeKeyframe(OStream& stream, uint32_t depth, const Veltra::KeyFrame& keyframe)
{
	XMLElementScope scope(stream, depth, "keyframe");
	writeDouble(stream, depth + 1, "time", keyframe.time);
	writeVec3(stream, depth + 1, "pos", keyframe.pos);
	// With an angle of 0 the axis has no effect on the rotation, so it is not kept in the file
	// either.
	if(keyframe.angle != 0)
	{
		// Lives only inside this block, so the rotation's closing tag is written before the
		// matrix; the outer scope closes the keyframe when the function returns.
		XMLElementScope rot_scope(stream, depth + 1, "rotation_quaternion");
		writeVec3(stream, depth + 2, "axis", keyframe.axis);
		writeDouble(stream, depth + 2, "angle", keyframe.angle);
	}
	if(!isIdentity3(keyframe.matrix))
		writeMatrix3(stream, depth + 1, "S", keyframe.matrix);
}

} // namespace XMLWriteUtils

// A step run at once throws straight to the caller here, while a queued one reports its failure
// only where the list is run. Queued steps keep the order in which they were added.
void runOrDeferExport(XMLWriteContext& context, std::function<void()> export_step)
{
	if(context.deferred_exports)
		context.deferred_exports->push_back(std::move(export_step));
	else
		export_step();
}
