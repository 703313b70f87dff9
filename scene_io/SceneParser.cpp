/*
 * Reads scene files, scene data and single elements into scene nodes. The file and buffer entry
 * points go through parseDocument, which loads the XML, sets the per-document state with
 * beginDocument, runs a parse callback and clears up with endDocument. Errors travel as
 * SceneParserExcep with a byte offset, which parseDocument turns into a line and column while the
 * text is still at hand. References by name are gathered in name_refs during parsing and filled in
 * by resolveNameRefs once the nodes are known. Problems that need not stop the parse are added to
 * warnings.
 */
#include "scene_io/SceneParser.h"

#include "scene_io/SceneParserInternal.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/VeltraXMLDoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

using namespace Veltra;
using namespace SceneParserInternal;


//----------------------------------------------------------------------------------------
// Vectors
//----------------------------------------------------------------------------------------

namespace
{

// Lets parseVec choose the wording of the error, so the number loop itself builds no message.
enum RealsResult { Reals_OK, Reals_SyntaxError, Reals_TooLarge };

// Whitespace-separated reals filling out[0..n); whitespace around allowed, nothing else. A
// number too large for T is Reals_TooLarge.
template <class T>
RealsResult parseReals(const std::string& text, T* out, int n)
{
	// Each round skips spaces, then takes the run up to the next space as one number. On failure
	// the elements of out before the bad number have already been written.
	size_t pos = 0;
	for(int i = 0; i < n; ++i)
	{
		while(pos < text.size() && isSpaceChar(text[pos]))
			++pos;
		size_t end = pos;
		while(end < text.size() && !isSpaceChar(text[end]))
			++end;
		// The text ran out before n numbers were found, as with "1 2" when n is 3.
		if(end == pos)
			return Reals_SyntaxError;
		double value;
		bool overflowed = false;
		if(!XMLParseUtils::parseDoubleText(text.substr(pos, end - pos), value, &overflowed))
			return overflowed ? Reals_TooLarge : Reals_SyntaxError;
		// From half an ulp above the largest float on, a float would be infinite.
		if constexpr(std::is_same_v<T, float>)
			if(std::isfinite(value) && std::fabs(value) >= 0x1.ffffffp127)
				return Reals_TooLarge;
		out[i] = (T)value;
		pos = end;
	}
	while(pos < text.size() && isSpaceChar(text[pos]))
		++pos;
	// Anything left after the n-th number is an error, so "1 2 3 4" is refused as a 3-vector.
	return pos == text.size() ? Reals_OK : Reals_SyntaxError;
}

// The messages are made only on failure: inline meshes read a vector per vertex.
template <class T>
void parseVec(const std::string& text, T* out, int n)
{
	const RealsResult r = parseReals(text, out, n);
	// The size of T tells float from double, the two types the callers below use.
	if(r == Reals_TooLarge)
		throw SceneParserExcep(std::string("Real number too large for a ") + (sizeof(T) == 4 ? "float" : "double") + " in '" + quoteText(text) + "'.");
	if(r != Reals_OK)
		throw SceneParserExcep(n == 2 ? std::string("syntax error while parsing Vec2") :
			"Syntax error while parsing real 3-vector from '" + quoteText(text) + "'.");
}

// "XML syntax error: <description>" or, when the parser found no element at all, "No XML
// element found; the text ends", then where the XML parser stopped and the line there.
std::string xmlSyntaxErrorMessage(const VeltraXMLDocExcep& e, std::string_view text, const std::string& path)
{
	// Keeps the reported offset within the text, since it is used below as an iterator distance
	// and a search position.
	const uint64_t offset = std::min<uint64_t>((uint64_t)e.offset, text.size());
	const uint64_t line = (uint64_t)std::count(text.begin(), text.begin() + (ptrdiff_t)offset, '\n');
	// The search starts one before offset, so a newline exactly at offset still ends the line
	// being reported. With a newline at 3 and offset 5, the line starts at 4 and the column is 5 -
	// 4 + 1 = 2.
	const size_t line_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1; // npos + 1 == 0
	// This is an exact text match: if the XML parser worded it differently, the message would take
	// the ordinary syntax error form.
	const bool no_element = e.description == "No document element found";
	std::string s = no_element ? "No XML element found; the text ends" : "XML syntax error: " + e.description;
	s += "\n  at line " + StringUtils::toString(line + 1) + ", column " + StringUtils::toString(offset - line_start + 1);
	if(!path.empty())
		s += " of '" + path + "'";
	const StringUtils::QuotedSourceLine quoted = StringUtils::quoteSourceLine(text, offset);
	return s + ":\n" + quoted.line + "\n" + quoted.caret_indent + "^";
}

} // namespace

void parseVec2(const std::string& text, float* out)
{
	parseVec(text, out, 2);
}

void parseVec2(const std::string& text, double* out)
{
	parseVec(text, out, 2);
}

void parseVec3(const std::string& text, double* out)
{
	parseVec(text, out, 3);
}

void parseVec3(const std::string& text, float* out)
{
	parseVec(text, out, 3);
}


//----------------------------------------------------------------------------------------
// Parser state
//----------------------------------------------------------------------------------------

SceneParser::SceneParser()
:	doc_text(nullptr),
	doc_kind(Doc_Element),
	camera_white_balance_pos(-1),
	confidential(false)
{}

SceneParser::~SceneParser()
{}


// Set this before calling a parse method: each entry point reads the flag once, when it opens its
// ConfidentialScope.
void SceneParser::setConfidential(bool confidential_)
{
	confidential = confidential_;
}


// Never returns. A null element gives position -1, which means "no place known" and can be filled
// in by rethrowAsParserExcep further out.
void SceneParser::fail(pugi::xml_node elem, const std::string& msg)
{
	throw SceneParserExcep(msg, elem ? (int64_t)elem.offset_debug() : -1);
}


// Call this only from inside a catch block: the bare throw picks up the exception being handled,
// and without one the program would terminate. It never returns normally. An exception that
// matches no handler here passes through unchanged.
void SceneParser::rethrowAsParserExcep(int64_t pos)
{
	try
	{
		throw;
	}
	catch(SceneParserExcep& e)
	{
		// A position already set is kept, because the inner code knew the place more closely than
		// the caller. The exception is caught by reference, so the change goes out with the
		// rethrow.
		if(e.pos < 0)
			e.pos = pos;
		throw;
	}
	catch(SceneParseUtilsExcep& e)
	{
		throw SceneParserExcep(e.what(), e.pos >= 0 ? e.pos : pos);
	}
	catch(VeltraXMLDocExcep& e)
	{
		// The caller's pos is not used here, so locationSuffix adds no line and column to an error
		// about an XML text as a whole.
		throw SceneParserExcep(e.what(), -1);
	}
	catch(Veltra::Exception& e) // every other family of the project: the message, placed at pos
	{
		throw SceneParserExcep(e.what(), pos);
	}
	catch(std::bad_alloc&)
	{
		throw SceneParserExcep("Out of memory while parsing the scene.", pos);
	}
	catch(std::exception& e)
	{
		throw SceneParserExcep(e.what(), pos);
	}
}


// Only the pointer to text is kept, so the string must stay alive and unchanged until endDocument.
// A null text is allowed and means that no lines or columns can be given. Warnings are not cleared
// here, so they add up over several documents.
void SceneParser::beginDocument(const std::string* text, const std::string& path, const std::vector<std::string>& dirs, DocumentKind kind)
{
	doc_text = text;
	doc_path = path;
	doc_kind = kind;
	search_dirs = dirs;
	warned_missing_paths.clear();
	indexed_textures.clear();
	name_refs.clear();
	camera_white_balance.clear();
	camera_white_balance_pos = -1;
}

// Drops what points into the finished document. The warnings and the node places stay, so callers
// can still ask for them afterwards.
void SceneParser::endDocument()
{
	doc_text = nullptr;
	indexed_textures.clear();
	name_refs.clear();
}


// Counts lines from 1, so the returned 0 can stand for "unknown". getPosition counts from 0, hence
// the added 1.
uint64_t SceneParser::lineOf(pugi::xml_node elem) const
{
	if(!doc_text || !elem)
		return 0;
	uint64_t line = 0, column = 0;
	StringUtils::getPosition(*doc_text, (uint64_t)elem.offset_debug(), line, column);
	return line + 1;
}


// Returns an empty string when there is no usable place, so callers can append the result without
// a test. Needs doc_text, and so must run before endDocument.
std::string SceneParser::locationSuffix(int64_t pos) const
{
	if(pos < 0 || !doc_text || (uint64_t)pos >= doc_text->size())
		return std::string();
	uint64_t line = 0, column = 0;
	StringUtils::getPosition(*doc_text, (uint64_t)pos, line, column);
	std::string s = "\n  at line " + StringUtils::toString(line + 1) + ", column " + StringUtils::toString(column + 1);
	if(!doc_path.empty())
		s += " of '" + doc_path + "'";
	return s;
}


// Gives the same place as locationSuffix, but worded to stand inside a sentence, without the line
// break and the "at".
std::string SceneParser::elementPlace(pugi::xml_node elem) const
{
	if(!doc_text || !elem || (uint64_t)elem.offset_debug() >= doc_text->size())
		return std::string();
	uint64_t line = 0, column = 0;
	StringUtils::getPosition(*doc_text, (uint64_t)elem.offset_debug(), line, column);
	std::string s = "line " + StringUtils::toString(line + 1) + ", column " + StringUtils::toString(column + 1);
	if(!doc_path.empty())
		s += " of '" + doc_path + "'";
	return s;
}


// The place is left out when it is unknown, which is so for a lone element parsed without its
// text.
void SceneParser::warnIgnoredElement(const std::string& what, pugi::xml_node elem)
{
	std::string w = what;
	const std::string place = elementPlace(elem);
	if(!place.empty())
		w += " at " + place;
	warnings.push_back(w + " was ignored.");
}


void SceneParser::warnAboutValue(const std::string& what, pugi::xml_node elem, const std::string& advice)
{
	std::string w = what;
	const std::string place = elementPlace(elem);
	if(!place.empty())
		w += " at " + place;
	warnings.push_back(w + ": " + advice + ".");
}


void SceneParser::warnUnknownChild(pugi::xml_node child)
{
	warnIgnoredElement("Unknown element '" + std::string(child.name()) + "' in '" + XMLParseUtils::elementPath(child.parent()) + "'", child);
}


// Only element nodes are checked, so comments and text between the children raise no warning.
// Unlike checkAllowedChildren, this lets the parse go on.
void SceneParser::warnUnknownChildren(pugi::xml_node elem, std::initializer_list<const char*> known)
{
	for(pugi::xml_node child = elem.first_child(); child; child = child.next_sibling())
		if(child.type() == pugi::node_element && !isOneOf(child.name(), known))
			warnUnknownChild(child);
}


void SceneParser::checkAllowedChildren(pugi::xml_node elem, std::initializer_list<const char*> allowed)
{
	for(pugi::xml_node child = elem.first_child(); child; child = child.next_sibling())
	{
		if(child.type() == pugi::node_element && !isOneOf(child.name(), allowed))
		{
			// The message quotes the element, so the confidential flag is put in force while that
			// text is built.
			XMLParseUtils::ConfidentialScope scope(confidential);
			fail(child, "Unexpected element '" + std::string(child.name()) + "' in '" + elem.name() + "'." +
				XMLParseUtils::elementToString(elem).str());
		}
	}
}


double SceneParser::parseDoubleChild(pugi::xml_node elem, const char* name)
{
	return runElementReader(elem, [&] { return XMLParseUtils::parseDoubleChild(elem, name); });
}


//----------------------------------------------------------------------------------------
// Paths
//----------------------------------------------------------------------------------------

namespace
{

// Absolute and with "." and ".." removed; relative paths are taken from the working directory.
std::string absoluteNormalised(const std::string& path)
{
	std::string p = path;
	if(p.empty() || p[0] != '/')
		p = FileUtils::join(PlatformUtils::getCurrentDir(), p);
	try
	{
		// Splitting into components and joining them again is what removes the "." and ".." parts;
		// the leading slash has to be put back by hand.
		const std::vector<std::string> components = FileUtils::getNormalisedPathComponents(p);
		return "/" + StringUtils::join(components, "/");
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		// A path that cannot be normalised is still returned, joined with the working directory
		// but otherwise as it was.
		return p;
	}
}

} // namespace


// Tries the search directories in order and returns the first file that exists, as an absolute
// path. With "tex\wood.png" and directories /a and /b, it looks for /a/tex/wood.png, then
// /b/tex/wood.png. Empty and absolute paths come back without a check that the file exists. A
// missing file is a warning, not an error.
std::string SceneParser::resolvePath(const std::string& text, pugi::xml_node elem)
{
	// Files written on Windows use backslashes; on Linux a backslash is practically never part of a name.
	std::string path = StringUtils::replaceAll(text, "\\", "/");
	if(path.empty() || path[0] == '/')
		return path;

	for(const std::string& dir : search_dirs)
	{
		// Not FileUtils::join: a drive path written on Windows is relative here.
		const std::string candidate = dir.empty() ? path : dir + "/" + path;
		if(FileUtils::fileExists(candidate))
			return absoluteNormalised(candidate);
	}

	// Kept as written, so the path pass later joins it with the scene directory.
	if(warned_missing_paths.insert(path).second)
	{
		std::string w;
		// Under confidentiality the warning names only the element, leaving out the path and the
		// searched directories.
		if(confidential || XMLParseUtils::isConfidential())
			w = "A file named in element '" + XMLParseUtils::elementPath(elem) + "' was not found.";
		else
		{
			w = "File '" + path + "' (element '" + XMLParseUtils::elementPath(elem) + "'";
			const std::string place = elementPlace(elem);
			if(!place.empty())
				w += ", " + place;
			w += ") was not found";
			// Each round closes the quote of the one before, and the line below closes the last:
			// two directories give " in '/a' or '/b'."
			for(size_t i = 0; i < search_dirs.size(); ++i)
				w += (i == 0 ? " in '" : "' or '") + search_dirs[i];
			w += search_dirs.empty() ? "." : "'.";
		}
		warnings.push_back(w);
	}
	return path;
}


// An absent optional child gives an empty string, the same result as a child with empty text.
std::string SceneParser::readPathChild(pugi::xml_node parent, const char* name, bool required)
{
	pugi::xml_node child = required ? XMLParseUtils::getRequiredChild(parent, name) : parent.child(name);
	if(!child)
		return std::string();
	return resolvePath(XMLParseUtils::getElementText(child), child);
}


//----------------------------------------------------------------------------------------
// Documents
//----------------------------------------------------------------------------------------

void SceneParser::parseDocument(const std::string& path, const std::string* buffer, const std::vector<std::string>& dirs, DocumentKind kind,
	const std::string& no_root_message, const std::function<void(pugi::xml_node)>& parse)
{
	std::unique_ptr<VeltraXMLDoc> doc;
	// Declared outside the try block because doc_text points at it for the whole parse, when the
	// document comes from a file.
	std::string file_text;
	try
	{
		if(buffer)
			doc.reset(new VeltraXMLDoc(buffer->data(), buffer->size()));
		else
		{
			doc.reset(new VeltraXMLDoc(path));
			// The text is kept beside the parsed tree because elements carry only byte offsets,
			// and lines and columns are found by scanning the text up to them.
			file_text = FileUtils::readEntireFile(path);
		}
	}
	catch(VeltraXMLDocExcep& e)
	{
		// A syntax error in the parser's own words: what is wrong, then where, as every scene
		// error ends. The message already holds the place.
		std::string message = e.what();
		// A negative offset means the reader gave no place, so its own message is used as it is.
		if(e.offset >= 0)
		{
			try
			{
				if(buffer)
					message = xmlSyntaxErrorMessage(e, *buffer, path);
				else
				{
					// When the VeltraXMLDoc constructor throws, file_text has not been filled yet,
					// so the file is mapped here to quote the faulty line.
					const MemMappedFile file(path);
					message = xmlSyntaxErrorMessage(e, std::string_view((const char*)file.fileData(), (size_t)file.fileSize()), path);
				}
			}
			catch(Veltra::Exception&)
			{} // the file cannot be read again: the reader's own text says enough
		}
		throw SceneParserExcep(message, -1);
	}
	catch(...)
	{
		rethrowAsParserExcep(-1);
	}

	beginDocument(buffer ? buffer : &file_text, path, dirs, kind);
	try
	{
		pugi::xml_node root_elem = doc->doc.document_element();
		if(!root_elem)
			throw SceneParserExcep(no_root_message);
		parse(root_elem);
	}
	catch(...)
	{
		// The inner try turns the exception into a SceneParserExcep first, so that a single
		// handler can add the place to the message.
		try
		{
			rethrowAsParserExcep(-1);
		}
		catch(SceneParserExcep& e)
		{
			// The suffix must be made before endDocument, which clears the doc_text it is computed
			// from.
			const std::string suffix = locationSuffix(e.pos);
			endDocument();
			throw SceneParserExcep(e.what() + suffix, e.pos);
		}
	}
	endDocument();
}


void SceneParser::parseSceneFile(Reference<SceneNodeRoot>& root_out, const std::string& scene_path,
	const std::vector<std::string>& dirs, const std::string& settings_xml)
{
	XMLParseUtils::ConfidentialScope scope(confidential);
	// A null buffer makes parseDocument read from scene_path.
	parseDocument(scene_path, nullptr, dirs, Doc_Scene, "Scene file '" + scene_path + "' has no root element.",
		[&](pugi::xml_node root_elem)
		{
			if(std::strcmp(root_elem.name(), "scene") != 0)
				fail(root_elem, "Invalid root element '" + std::string(root_elem.name()) + "' in scene file '" + scene_path + "': expected 'scene'.");
			parseSceneDocument(root_elem, root_out, settings_xml);
		});
}


Reference<SceneNodeRoot> SceneParser::parseSceneFile(const std::string& scene_path, const std::vector<std::string>& dirs,
	const std::string& settings_xml)
{
	Reference<SceneNodeRoot> root;
	parseSceneFile(root, scene_path, dirs, settings_xml);
	return root;
}


// dir1 is searched before dir2, so a file present in both is taken from dir1.
Reference<SceneNodeRoot> SceneParser::parseSceneFile(const std::string& scene_path, const std::string& dir1, const std::string& dir2,
	const std::string& settings_xml)
{
	return parseSceneFile(scene_path, std::vector<std::string>{dir1, dir2}, settings_xml);
}


// Takes the directory first and the scene path second, the reverse of the overloads above.
Reference<SceneNodeRoot> SceneParser::parseSceneFile(const std::string& base_dir, const std::string& scene_path)
{
	return parseSceneFile(scene_path, std::vector<std::string>{base_dir}, std::string());
}


// Works in a fixed order: parse the child elements, merge the render settings, check the uids, add
// the nodes to a root, then resolve names and record places. Later steps rely on earlier ones, as
// names can be resolved only to nodes that already have their uids.
void SceneParser::parseSceneDocument(pugi::xml_node scene_elem, Reference<SceneNodeRoot>& root_out, const std::string& settings_xml)
{
	std::vector<ParsedNode> nodes;
	Reference<SceneNodeRenderSettings> settings;
	pugi::xml_node settings_elem;

	for(pugi::xml_node elem = scene_elem.first_child(); elem; elem = elem.next_sibling())
	{
		if(elem.type() != pugi::node_element)
			continue;
		const int64_t pos = (int64_t)elem.offset_debug();
		try
		{
			if(std::strcmp(elem.name(), "renderer_settings") == 0)
			{
				// A second settings element is skipped without being parsed, so errors inside it
				// go unreported.
				if(settings.nonNull())
				{
					warnings.push_back("Only the first renderer_settings element is used; the one at " + elementPlace(elem) + " was ignored.");
					continue;
				}
				settings = readRenderSettings(elem);
				settings_elem = elem;
				continue;
			}
			SceneNodeRef node = parseNodeElement(elem);
			// Whether the node has its own uid is noted now, since addNode may later give it one
			// and the difference would be lost. A null node is left out.
			if(node.nonNull())
				nodes.push_back(ParsedNode{node, elem, node->getUID().valid()});
		}
		catch(...)
		{
			// The position of this top-level element serves only for errors that carry none of
			// their own.
			rethrowAsParserExcep(pos);
		}
	}

	// Settings given on the command line win over the file's.
	Reference<SceneNodeRenderSettings> merged = settings.nonNull() ? settings : Reference<SceneNodeRenderSettings>(new SceneNodeRenderSettings());
	if(!settings_xml.empty())
	{
		// The option holds just the inner elements, and an XML document needs a single root, so
		// one is put around them.
		const std::string wrapped = "<renderer_settings>" + settings_xml + "</renderer_settings>";
		// While the override is read, doc_text must be the wrapped string, or its offsets would be
		// looked up in the scene file. Both members are put back on either way out, because
		// wrapped ends with this block.
		const std::string* saved_text = doc_text;
		const std::string saved_path = doc_path;
		try
		{
			VeltraXMLDoc override_doc(wrapped.data(), wrapped.size());
			doc_text = &wrapped;
			doc_path.clear();
			Reference<SceneNodeRenderSettings> override_settings = readRenderSettings(override_doc.doc.document_element());
			// When the file has settings, merged is that same node, so this changes it in place.
			merged->mergeFrom(*override_settings);
		}
		catch(...)
		{
			doc_text = saved_text;
			doc_path = saved_path;
			try
			{
				rethrowAsParserExcep(-1);
			}
			catch(SceneParserExcep& e)
			{
				// The offset in e is left out on purpose: it counts in the wrapped string and
				// would point to an unrelated line of the scene file.
				throw SceneParserExcep("Error while parsing the render settings given on the command line: " + e.what());
			}
		}
		doc_text = saved_text;
		doc_path = saved_path;
	}

	Reference<SceneNodeRenderSettings> final_settings = merged;
	if(options.fill_render_setting_defaults)
	{
		// Values in merged are laid over the defaults. The uid and name are then copied from
		// merged, so the node keeps the identity given in the file.
		final_settings = SceneNodeRenderSettings::combine(*SceneNodeRenderSettings::getDefaults(), *merged);
		final_settings->setUID(merged->getUID());
		final_settings->setName(merged->getName());
	}

	// The camera's white balance names a white point, unless one was given explicitly.
	if(!camera_white_balance.empty() && merged->white_point.isNull())
	{
		try
		{
			// The test above looks at merged rather than final_settings, because the defaults may
			// bring a white point that nobody asked for.
			double x, y;
			SceneNodeRenderSettings::getWhitePointForWhiteBalance(camera_white_balance, x, y);
			final_settings->setWhitePoint(x, y);
		}
		catch(...)
		{
			// The error is placed where the camera gave its white balance, not at the settings
			// element.
			rethrowAsParserExcep(camera_white_balance_pos);
		}
	}

	// A scene with no settings from any source gets no settings node at all. settings_elem is null
	// when they came only from the command line or the defaults, so later code must accept a null
	// elem.
	if(settings.nonNull() || options.fill_render_setting_defaults || !settings_xml.empty() || !camera_white_balance.empty())
		nodes.push_back(ParsedNode{final_settings, settings_elem, final_settings->getUID().valid()});

	// Nodes with a uid of their own first, so that fresh uids never take theirs.
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	// Maps each explicit uid to the index of the first node that has it, so the error can name
	// both elements: if nodes 0 and 2 share uid 5, the failure is placed at node 2 and also gives
	// the line of node 0.
	std::map<uint32_t, size_t> uid_owner;
	for(size_t i = 0; i < nodes.size(); ++i)
	{
		if(!nodes[i].explicit_uid)
			continue;
		const uint32_t uid = nodes[i].node->getUID().value();
		std::map<uint32_t, size_t>::const_iterator it = uid_owner.find(uid);
		if(it != uid_owner.end())
		{
			const ParsedNode& a = nodes[it->second];
			const ParsedNode& b = nodes[i];
			fail(b.elem, "Duplicate uid " + StringUtils::toString(uid) + " on elements '" + a.elem.name() + "' (line " +
				StringUtils::toString(lineOf(a.elem)) + ") and '" + b.elem.name() + "' (line " + StringUtils::toString(lineOf(b.elem)) + ").");
		}
		uid_owner[uid] = i;
	}
	// Pass 0 adds the nodes with explicit uids and pass 1 the rest, each in document order. The
	// order in the root can therefore differ from the order in the file.
	for(int pass = 0; pass < 2; ++pass)
		for(ParsedNode& n : nodes)
			if(n.explicit_uid == (pass == 0))
			{
				try
				{
					root->addNode(n.node);
				}
				catch(...)
				{
					rethrowAsParserExcep(n.elem ? (int64_t)n.elem.offset_debug() : -1);
				}
			}

	// The nodes now have their uids, so the references can be written. Recording the places comes
	// before returning because it still needs doc_text.
	resolveNameRefs(nodes, true);
	recordNodePlaces(nodes);
	// Assigned last, so a failed parse leaves the caller's reference as it was.
	root_out = root;
}


// Stores finished line and column numbers and a copy of the path, so that locationOf still works
// after endDocument has dropped the text. Places from an earlier scene are discarded first.
void SceneParser::recordNodePlaces(const std::vector<ParsedNode>& nodes)
{
	node_places.clear();
	node_places_path = doc_path;
	if(!doc_text)
		return;

	// One scan of the text in offset order, however many nodes there are.
	std::vector<std::pair<uint64_t, const SceneNode*>> order;
	for(const ParsedNode& n : nodes)
		if(n.elem)
			order.push_back(std::make_pair((uint64_t)n.elem.offset_debug(), n.node.getPointer()));
	// Pairs compare by offset first, which gives the rising order the scan below depends on.
	std::sort(order.begin(), order.end());

	const std::string& text = *doc_text;
	uint64_t i = 0, line = 0, line_start = 0;
	for(const auto& o : order)
	{
		for(; i < o.first && i < text.size(); ++i)
			if(text[i] == '\n')
			{
				++line;
				line_start = i + 1;
			}
		node_places[o.second] = NodePlace{line + 1, o.first - line_start + 1};
	}
}


const SceneParser::NodePlace* SceneParser::placeOf(const SceneNode* node) const
{
	const auto it = node_places.find(node);
	return it == node_places.end() ? nullptr : &it->second;
}


// Returns an empty string for a node without a recorded place, such as settings that came only
// from the command line.
std::string SceneParser::locationOf(const SceneNode* node) const
{
	const NodePlace* place = placeOf(node);
	if(!place)
		return std::string();
	std::string s = "\n  at line " + StringUtils::toString(place->line) + ", column " + StringUtils::toString(place->column);
	if(!node_places_path.empty())
		s += " of '" + node_places_path + "'";
	return s;
}


// Runs after all nodes of the document are parsed, so a material may name one that stands later in
// the file. With nodes_registered false the nodes have not been added to a root, and a referenced
// node needs a uid of its own.
void SceneParser::resolveNameRefs(const std::vector<ParsedNode>& nodes, bool nodes_registered)
{
	if(name_refs.empty())
		return;

	// The first node of a name counts.
	std::map<std::string, SceneNodeUID> materials, media;
	// Materials and media have separate tables, so one of each may share a name without a clash.
	for(const ParsedNode& n : nodes)
	{
		const uint32_t type = n.node->getNodeType();
		if(type != SceneNodeType_Material && type != SceneNodeType_Medium)
			continue;
		std::map<std::string, SceneNodeUID>& table = type == SceneNodeType_Material ? materials : media;
		const std::string name = n.node->getName().str();
		// insert leaves an existing entry alone and reports false, which both keeps the first node
		// and detects the repeat.
		if(!table.insert(std::make_pair(name, n.node->getUID())).second)
		{
			std::string w = std::string(type == SceneNodeType_Material ? "Material" : "Medium") + " name '" + name +
				"' is used more than once; references by name use the first.";
			// The warning quotes the name, so it is dropped altogether under confidentiality.
			if(!confidential)
				warnings.push_back(w);
		}
	}

	for(NameRef& ref : name_refs)
	{
		const std::map<std::string, SceneNodeUID>& table = ref.is_medium ? media : materials;
		std::map<std::string, SceneNodeUID>::const_iterator it = table.find(ref.name);
		if(it == table.end())
			throw SceneParserExcep(std::string(ref.is_medium ? "Medium '" : "Material '") + ref.name + "' named by '" + ref.elem_name +
				"' in material '" + ref.owner_name + "' was not found.", ref.pos);
		// Without this test the number of an unset uid would be written to the target as if it
		// were a real reference.
		if(!nodes_registered && !it->second.valid())
			throw SceneParserExcep("Reference by name '" + ref.name + "' cannot be resolved in a document without uids.", ref.pos);
		*ref.target = (int32_t)it->second.value();
	}
	name_refs.clear();
}


void SceneParser::parseSceneDataDocument(pugi::xml_node root_elem, NodeList& nodes_out)
{
	if(std::strcmp(root_elem.name(), "scenedata") != 0)
		fail(root_elem, "Unknown root element '" + std::string(root_elem.name()) + "'");

	std::vector<ParsedNode> nodes;
	for(pugi::xml_node elem = root_elem.first_child(); elem; elem = elem.next_sibling())
	{
		if(elem.type() != pugi::node_element)
			continue;
		try
		{
			SceneNodeRef node = parseNodeElement(elem);
			if(node.nonNull())
				nodes.push_back(ParsedNode{node, elem, node->getUID().valid()});
		}
		catch(...)
		{
			rethrowAsParserExcep((int64_t)elem.offset_debug());
		}
	}
	// Names are resolved before anything is handed over, so a failure leaves nodes_out without new
	// entries. On success the nodes are appended to what the list already holds.
	resolveNameRefs(nodes, false);
	for(const ParsedNode& n : nodes)
		nodes_out.push_back(n.node);
}


void SceneParser::parseSceneDataBuffer(const std::string& xml, NodeList& nodes_out, const std::string& base_dir)
{
	XMLParseUtils::ConfidentialScope scope(confidential);
	// The path is empty because the text comes from memory, so error places give a line and column
	// but no file name.
	parseDocument(std::string(), &xml, std::vector<std::string>{base_dir}, Doc_SceneData, "The scene data has no root element.",
		[&](pugi::xml_node root_elem) { parseSceneDataDocument(root_elem, nodes_out); });
}


void SceneParser::parseSceneDataBuffer(const std::string& xml, Veltra::Vector<SceneNodeRef>& nodes_out, const std::string& base_dir)
{
	// The nodes are gathered in a local list first, so an exception leaves the caller's vector
	// unchanged.
	NodeList nodes;
	parseSceneDataBuffer(xml, nodes, base_dir);
	for(const SceneNodeRef& n : nodes)
		nodes_out.push_back(n);
}


void SceneParser::parseMaterialFile(const std::string& path, NodeList& nodes_out, const std::vector<std::string>& dirs)
{
	XMLParseUtils::ConfidentialScope scope(confidential);
	// Material files use the same "scenedata" root and the same reader as scene data buffers; only
	// the source of the text differs.
	parseDocument(path, nullptr, dirs, Doc_SceneData, "Material file '" + path + "' has no root element.",
		[&](pugi::xml_node root_elem) { parseSceneDataDocument(root_elem, nodes_out); });
}


void SceneParser::parseMaterialFile(const std::string& path, Veltra::Vector<SceneNodeRef>& nodes_out, const std::vector<std::string>& dirs)
{
	NodeList nodes;
	parseMaterialFile(path, nodes, dirs);
	for(const SceneNodeRef& n : nodes)
		nodes_out.push_back(n);
}


SceneNodeRef SceneParser::parseSceneElement(pugi::xml_node elem, const ScenePathContext& path_context)
{
	XMLParseUtils::ConfidentialScope scope(confidential);
	// The caller's element comes without its text, so messages from here have no line or column.
	// Files are looked for in element_dir before second_base_dir.
	beginDocument(nullptr, std::string(), std::vector<std::string>{path_context.element_dir, path_context.second_base_dir}, Doc_Element);
	SceneNodeRef node;
	try
	{
		if(std::strcmp(elem.name(), "renderer_settings") == 0)
			node = readRenderSettings(elem);
		else
			node = parseNodeElement(elem);
		// A null node is an error here, whereas the document readers skip it, because the caller
		// asked for this one element.
		if(node.isNull())
			fail(elem, "Unknown scene element '" + std::string(elem.name()) + "'.");
	}
	catch(...)
	{
		endDocument();
		rethrowAsParserExcep((int64_t)elem.offset_debug());
	}

	// A lone element has no other nodes to find names among.
	for(const NameRef& ref : name_refs)
		warnings.push_back("Reference by name '" + (confidential ? std::string("(withheld)") : ref.name) + "' in element '" + ref.elem_name +
			"' was left unresolved.");
	// Must follow the loop above, since endDocument empties name_refs.
	endDocument();
	return node;
}
