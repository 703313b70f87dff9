/*
 * Saves a document's materials, objects and tags as lines of text and reads them back, and
 * supplies defaults for custom data and material plug-ins. saveDocument first refuses content the
 * format lacks, then builds the whole text in memory and writes it in one go. loadDocument works
 * line by line through a DocumentReader, which counts lines for its errors, and gives each
 * material its registered plug-in's object. Both directions must keep the same line layout.
 * Markers come back unchanged, so links that hold them can still be resolved.
 */
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/HostUndo.h"

#include "exporters/cveltra/fakehost/TagPlugin.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fakehost
{

bool MaterialPreviewData::equals(const CustomData& other) const
{
	const auto* o = dynamic_cast<const MaterialPreviewData*>(&other);
	return o && o->previewType == previewType && o->sceneName == sceneName;
}

// "<preview type> <scene name>"
std::string MaterialPreviewData::write() const { return std::to_string(previewType) + " " + sceneName; }

bool MaterialPreviewData::read(const std::string& text)
{
	const size_t space = text.find(' ');
	if(space == std::string::npos)
		return false;
	try
	{
		size_t used = 0;
		const int type = std::stoi(text.substr(0, space), &used);
		// stoi stops at the first character it cannot use, so '3x scene' ends with used = 1
		// against space = 2 and is refused. Without digits, or past the range of int, it throws
		// instead. Nothing is stored until the number has passed.
		if(used != space)
			return false;
		previewType = type;
	}
	catch(std::exception&)
	{
		return false;
	}
	// Splitting at the first space only lets the scene name contain spaces.
	sceneName = text.substr(space + 1);
	return true;
}

std::shared_ptr<CustomData> makeCustomData(int32_t type)
{
	if(state().refuseCustomData.count(type))
		return nullptr;
	if(type == CUSTOMDATATYPE_MATPREVIEW)
		return std::make_shared<MaterialPreviewData>();
	return nullptr;
}

bool MaterialData::init(Material&) { return true; }
bool MaterialData::read(Material&, HyperFile&, int32_t) { return true; }
bool MaterialData::write(const Material&, HyperFile&) const { return true; }
bool MaterialData::message(Material&, int32_t, void*) { return true; }

Material::Material() = default;
// The plug-in's object goes first, while the node's other members still exist for its destructor.
Material::~Material() { object.reset(); }

namespace
{

const Registration* materialPlugin(int32_t type) { return findRegistration(KIND_MATERIAL, type); }

// One entry a line: "<id> <kind> <value>" (the kinds of valueLineText); a sub-container's
// entries follow its line "<id> c" and end with a line ".".
void writeEntries(const Container& c, std::string& out)
{
	for(const Container::Entry& e : c.entries)
	{
		const std::string id = std::to_string(e.id);
		// A null sub-container opens no nested block; it is written through valueLineText like a
		// plain value.
		if(const auto* sub = std::get_if<std::shared_ptr<Container>>(&e.value); sub && *sub)
		{
			out += id + " c\n";
			writeEntries(**sub, out);
			out += ".\n";
		}
		else
			out += id + " " + valueLineText(e.value) + "\n";
	}
}

// Written as the first line and compared whole on loading, so changing it makes existing files
// unreadable.
constexpr const char* DOCUMENT_HEADER = "c4dsim document 1";

// Reads a saved document line by line; every failure names the file and line.
class DocumentReader
{
public:
	DocumentReader(const std::string& path_, std::istream& in_) : path(path_), in(in_) {}

	bool next(std::string& line)
	{
		if(!std::getline(in, line))
			return false;
		// Counted only for a line actually read, so an error at the end of the file names its last
		// line.
		++line_number;
		return true;
	}

	bool fail(std::string& error, const std::string& what) const
	{
		error = path + ":" + std::to_string(line_number) + ": " + what;
		return false;
	}

	// Entries up to the terminator line ("." in a sub-container, "end" in a material).
	bool readEntries(Container& c, const std::string& terminator, std::string& error)
	{
		std::string line;
		while(next(line))
		{
			if(line == terminator)
				return true;
			std::istringstream words(line);
			long long id = 0;
			std::string kind;
			// The id is range-checked in 64 bits, before the cast to int32_t could change it.
			if(!(words >> id >> kind) || id < INT32_MIN || id > INT32_MAX)
				return fail(error, "expected '<id> <kind> <value>', found '" + line + "'");
			// The value is cut from the raw line after its second space, so its own spaces
			// survive: '12 k a  b' has that space at index 4 and leaves 'a  b'. A line with no
			// second space gives an empty value.
			const size_t kind_end = line.find(' ', line.find(' ') + 1);
			const std::string rest = kind_end == std::string::npos ? std::string() : line.substr(kind_end + 1);
			Value value;
			std::string what;
			if(kind == "c")
			{
				auto sub = std::make_shared<Container>();
				// The nested call consumes lines up to its own '.', and this loop goes on after
				// it. When it fails it has already filled in error.
				if(!readEntries(*sub, ".", error))
					return false;
				value = sub;
			}
			else if(!parseValueLineText(kind, rest, value, what))
				return fail(error, what);
			c.append((int32_t)id, value);
		}
		return fail(error, "the file ends before '" + terminator + "'");
	}

	const std::string path;
	std::istream& in;
	int line_number = 0;
};

} // namespace

Material* Document::createMaterial(int32_t type, const std::string& name)
{
	std::shared_ptr<Material> node = allocMaterial(type, name, this);
	if(!node)
		return nullptr;
	// New materials go to the end here, while insertMaterial without pred puts them at the top.
	materials.push_back(std::move(node));
	return materials.back().get();
}

Material* Document::findMaterial(const Link& link) const
{
	// Marker 0 stands for no link, so it is answered without a search.
	if(link.marker == 0)
		return nullptr;
	for(const std::shared_ptr<Material>& m : materials)
		if(m->marker == link.marker)
			return m.get();
	return nullptr;
}

namespace
{

// An object line ("object <type> <marker> <name>") or a tag line of the last object ("tag <type>
// <name>") with its entries. A tag of a registered tag plug-in gets its plug-in's object; its
// container is the stored one (no initialisation).
bool readObjectOrTag(DocumentReader& reader, const std::string& line, Document& document, std::string& error)
{
	std::istringstream words(line);
	std::string word, name;
	long long type = 0;
	unsigned long long marker = 0;
	words >> word;
	const bool object = word == "object";
	if(!(words >> type) || (object && !(words >> marker)))
	{
		reader.fail(error, object ? "expected 'object <type> <marker> <name>', found '" + line + "'" : "expected 'tag <type> <name>', found '" + line + "'");
		return false;
	}
	// Takes the rest of the line, so names may contain spaces; an empty name stays empty.
	std::getline(words >> std::ws, name);
	if(object)
	{
		auto o = makeObject((int32_t)type, unescapeLineText(name));
		// The stored settings replace any that makeObject gave, instead of mixing with them.
		o->data = Container();
		o->marker = marker;
		// Moves the counter past the loaded marker so that later nodes do not repeat it: marker 50
		// with nextMarker at 10 makes it 51.
		if(marker >= state().nextMarker)
			state().nextMarker = marker + 1;
		document.addObject(o);
		return reader.readEntries(o->data, "end", error);
	}
	if(document.objects.empty())
	{
		reader.fail(error, "a tag before any object");
		return false;
	}
	Tag* tag = document.objects.back()->addTag((int32_t)type, unescapeLineText(name));
	// Without a matching registration the tag still loads, but gets no plug-in object here. If
	// several match, the last one's object stays.
	for(const Registration& r : state().registrations)
		if(r.kind == KIND_TAG && r.id == tag->type && r.allocTag)
			tag->plugin.reset(r.allocTag());
	return reader.readEntries(tag->data, "end", error);
}

} // namespace

bool saveDocument(const Document& document, const std::string& path, std::string& error)
{
	// The file keeps plug-in materials and top-level objects with their settings and tags; a
	// document with more would not load back whole.
	if(!document.renderData.empty())
	{
		error = path + ": the file keeps materials and objects, not the document's render data";
		return false;
	}
	for(const std::shared_ptr<BaseObject>& o : document.objects)
	{
		bool kept = o->children.empty() && !o->cache && !o->deformCache && o->points.empty() && o->polygons.empty() && !o->motion && !o->layer;
		for(const std::shared_ptr<Tag>& t : o->tags)
			kept = kept && !t->material && t->uvw.empty() && t->selected.empty();
		if(!kept)
		{
			error = path + ": object '" + o->name + "' holds children, caches, geometry, a motion, a layer or tag links, which the file does not keep";
			return false;
		}
	}
	for(const std::shared_ptr<Material>& m : document.materials)
	{
		// Both failing branches lead to the return below; a material that passes them goes on to
		// the next.
		if(!m->shaders.empty())
			error = path + ": material '" + m->name + "' holds shaders, which the file does not keep";
		else if(!materialPlugin(m->type))
			error = path + ": material '" + m->name + "' is of no registered material plug-in";
		else
			continue;
		return false;
	}
	std::string text = std::string(DOCUMENT_HEADER) + "\n";
	HyperFile file{ path };
	for(const std::shared_ptr<Material>& m : document.materials)
	{
		const Registration* plugin = materialPlugin(m->type);
		// A plug-in without a positive disk level is stored as level 0; loadDocument hands the
		// number back to the plug-in's read.
		const int32_t level = plugin && plugin->diskLevel > 0 ? plugin->diskLevel : 0;
		// A refusal ends the save before writeFileReplacing is reached.
		if(m->object && !m->object->write(*m, file))
		{
			error = path + ": the plug-in of material '" + m->name + "' could not write it";
			return false;
		}
		text += "material " + std::to_string(m->type) + " " + std::to_string(level) + " " + std::to_string(m->marker) + " " + escapeLineText(m->name) + "\n";
		writeEntries(m->data, text);
		text += "end\n";
	}
	for(const std::shared_ptr<BaseObject>& o : document.objects)
	{
		text += "object " + std::to_string(o->type) + " " + std::to_string(o->marker) + " " + escapeLineText(o->name) + "\n";
		writeEntries(o->data, text);
		text += "end\n";
		// Tags must directly follow their object, because the loader gives a tag to the last
		// object it added.
		for(const std::shared_ptr<Tag>& t : o->tags)
		{
			text += "tag " + std::to_string(t->type) + " " + escapeLineText(t->name) + "\n";
			writeEntries(t->data, text);
			text += "end\n";
		}
	}
	if(!writeFileReplacing(path, text))
	{
		error = path + ": cannot write the file";
		return false;
	}
	return true;
}

std::unique_ptr<Document> loadDocument(const std::string& path, std::string& error)
{
	// Binary mode keeps line ends as stored, so a carriage return would make the header comparison
	// fail.
	std::ifstream in(path, std::ios::binary);
	if(!in)
	{
		error = path + ": cannot open the file";
		return nullptr;
	}
	DocumentReader reader(path, in);
	std::string line;
	if(!reader.next(line) || line != DOCUMENT_HEADER)
	{
		reader.fail(error, std::string("not a document (expected '") + DOCUMENT_HEADER + "')");
		return nullptr;
	}
	auto document = std::make_unique<Document>();
	HyperFile file{ path };
	while(reader.next(line))
	{
		std::istringstream words(line);
		std::string word;
		long long type = 0, level = 0;
		unsigned long long marker = 0;
		if(line.rfind("object ", 0) == 0 || line.rfind("tag ", 0) == 0)
		{
			if(!readObjectOrTag(reader, line, *document, error))
				return nullptr;
			continue;
		}
		if(!(words >> word >> type >> level >> marker) || word != "material")
		{
			reader.fail(error, "expected 'material <type> <disk level> <marker> <name>', found '" + line + "'");
			return nullptr;
		}
		// Kept because readEntries moves the counter on, while plug-in errors name the material's
		// first line.
		const int header_line = reader.line_number;
		std::string name;
		std::getline(words >> std::ws, name);
		auto node = std::make_shared<Material>();
		node->type = (int32_t)type;
		node->name = unescapeLineText(name);
		node->marker = marker;
		// Entries are read before the plug-in's object is made, so its read finds the node's data
		// filled.
		if(!reader.readEntries(node->data, "end", error))
			return nullptr;
		const Registration* plugin = materialPlugin(node->type);
		if(!plugin || !plugin->allocMaterial)
		{
			error = path + ":" + std::to_string(header_line) + ": no material plug-in " + std::to_string(type) + " is registered";
			return nullptr;
		}
		node->document = document.get();
		node->object.reset(plugin->allocMaterial());
		// A loaded material goes through read and not init, which allocMaterial uses for new ones.
		if(!node->object || !node->object->read(*node, file, (int32_t)level))
		{
			error = path + ":" + std::to_string(header_line) + ": the plug-in could not read material '" + node->name + "'";
			return nullptr;
		}
		if(marker >= state().nextMarker)
			state().nextMarker = marker + 1;
		document->materials.push_back(std::move(node));
	}
	return document;
}

} // namespace fakehost
