#include "exporters/cveltra/fakehost/Material.h"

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
		if(used != space)
			return false;
		previewType = type;
	}
	catch(std::exception&)
	{
		return false;
	}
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

Material::~Material() { object.reset(); }

namespace
{

const Registration* materialPlugin(int32_t type)
{
	for(const Registration& r : state().registrations)
		if(r.kind == KIND_MATERIAL && r.id == type)
			return &r;
	return nullptr;
}

std::string escape(const std::string& v)
{
	std::string out;
	for(char c : v)
		out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
	return out;
}

std::string unescape(const std::string& v)
{
	std::string out;
	for(size_t i = 0; i < v.size(); ++i)
	{
		if(v[i] == '\\' && i + 1 < v.size())
		{
			++i;
			out += v[i] == 'n' ? '\n' : v[i] == 'r' ? '\r' : v[i];
		}
		else
			out += v[i];
	}
	return out;
}

std::string realText(double d)
{
	char buf[64];
	std::snprintf(buf, sizeof(buf), "%.17g", d);
	return buf;
}

// One entry a line: "<id> <kind> <value>"; a sub-container's entries follow its line and end
// with a line ".".
void writeEntries(const Container& c, std::string& out)
{
	for(const Container::Entry& e : c.entries)
	{
		const std::string id = std::to_string(e.id);
		if(const auto* i = std::get_if<int64_t>(&e.value))
			out += id + " i " + std::to_string(*i) + "\n";
		else if(const auto* d = std::get_if<double>(&e.value))
			out += id + " d " + realText(*d) + "\n";
		else if(const auto* t = std::get_if<std::string>(&e.value))
			out += id + " s " + escape(*t) + "\n";
		else if(const auto* v = std::get_if<Vector>(&e.value))
			out += id + " v " + realText(v->x) + " " + realText(v->y) + " " + realText(v->z) + "\n";
		else if(const auto* l = std::get_if<Link>(&e.value))
			out += id + " l " + std::to_string(l->marker) + "\n";
		else if(const auto* x = std::get_if<std::shared_ptr<CustomData>>(&e.value); x && *x)
			out += id + " x " + std::to_string((*x)->type()) + " " + escape((*x)->write()) + "\n";
		else if(const auto* sub = std::get_if<std::shared_ptr<Container>>(&e.value); sub && *sub)
		{
			out += id + " c\n";
			writeEntries(**sub, out);
			out += ".\n";
		}
		else
			out += id + " n\n";
	}
}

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
			if(!(words >> id >> kind) || id < INT32_MIN || id > INT32_MAX)
				return fail(error, "expected '<id> <kind> <value>', found '" + line + "'");
			const size_t kind_end = line.find(' ', line.find(' ') + 1);
			const std::string rest = kind_end == std::string::npos ? std::string() : line.substr(kind_end + 1);
			Value value;
			try
			{
				if(kind == "i")
					value = (int64_t)std::stoll(rest);
				else if(kind == "d")
					value = std::stod(rest);
				else if(kind == "s")
					value = unescape(rest);
				else if(kind == "v")
				{
					Vector v;
					std::istringstream r(rest);
					if(!(r >> v.x >> v.y >> v.z))
						return fail(error, "a vector needs three numbers");
					value = v;
				}
				else if(kind == "l")
					value = Link{ (uint64_t)std::stoull(rest) };
				else if(kind == "x")
				{
					const size_t space = rest.find(' ');
					const int32_t type = (int32_t)std::stol(rest.substr(0, space));
					std::shared_ptr<CustomData> data = makeCustomData(type);
					if(!data)
						return fail(error, "unknown custom data type " + std::to_string(type));
					if(space == std::string::npos || !data->read(unescape(rest.substr(space + 1))))
						return fail(error, "malformed data of custom data type " + std::to_string(type));
					value = data;
				}
				else if(kind == "c")
				{
					auto sub = std::make_shared<Container>();
					if(!readEntries(*sub, ".", error))
						return false;
					value = sub;
				}
				else if(kind != "n")
					return fail(error, "unknown value kind '" + kind + "'");
			}
			catch(std::exception&)
			{
				return fail(error, "malformed value '" + rest + "'");
			}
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
	const Registration* plugin = materialPlugin(type);
	if(!plugin || !plugin->allocMaterial)
		return nullptr;
	auto node = std::make_unique<Material>();
	node->type = type;
	node->name = name;
	node->marker = state().nextMarker++;
	node->object.reset(plugin->allocMaterial());
	if(!node->object || !node->object->init(*node))
		return nullptr;
	materials.push_back(std::move(node));
	return materials.back().get();
}

Material* Document::findMaterial(const Link& link) const
{
	if(link.marker == 0)
		return nullptr;
	for(const std::unique_ptr<Material>& m : materials)
		if(m->marker == link.marker)
			return m.get();
	return nullptr;
}

bool saveDocument(const Document& document, const std::string& path, std::string& error)
{
	std::string text = std::string(DOCUMENT_HEADER) + "\n";
	HyperFile file{ path };
	for(const std::unique_ptr<Material>& m : document.materials)
	{
		const Registration* plugin = materialPlugin(m->type);
		const int32_t level = plugin && plugin->diskLevel > 0 ? plugin->diskLevel : 0;
		if(m->object && !m->object->write(*m, file))
		{
			error = path + ": the plug-in of material '" + m->name + "' could not write it";
			return false;
		}
		text += "material " + std::to_string(m->type) + " " + std::to_string(level) + " " + std::to_string(m->marker) + " " + escape(m->name) + "\n";
		writeEntries(m->data, text);
		text += "end\n";
	}
	const std::string temp = path + ".part";
	{
		std::ofstream out(temp, std::ios::binary | std::ios::trunc);
		if(!out || !(out << text) || !out.flush())
		{
			error = path + ": cannot write the file";
			return false;
		}
	}
	if(std::rename(temp.c_str(), path.c_str()) != 0)
	{
		error = path + ": cannot write the file";
		return false;
	}
	return true;
}

std::unique_ptr<Document> loadDocument(const std::string& path, std::string& error)
{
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
		if(!(words >> word >> type >> level >> marker) || word != "material")
		{
			reader.fail(error, "expected 'material <type> <disk level> <marker> <name>', found '" + line + "'");
			return nullptr;
		}
		const int header_line = reader.line_number;
		std::string name;
		std::getline(words >> std::ws, name);
		auto node = std::make_unique<Material>();
		node->type = (int32_t)type;
		node->name = unescape(name);
		node->marker = marker;
		if(!reader.readEntries(node->data, "end", error))
			return nullptr;
		const Registration* plugin = materialPlugin(node->type);
		if(!plugin || !plugin->allocMaterial)
		{
			error = path + ":" + std::to_string(header_line) + ": no material plug-in " + std::to_string(type) + " is registered";
			return nullptr;
		}
		node->object.reset(plugin->allocMaterial());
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
