/*
 * Turns a JSON scene file into materials, objects and tags inside a document the caller owns.
 * load() runs one Reader, whose read() parses the text, sets frame rate, time and render size,
 * then reads the materials, the object tree and last the links. That order matters: texture tags
 * look materials up by name, motion is evaluated at the document's time, and a link may name an
 * object that comes later in the file. A description of the current element travels along for
 * error messages, and the code after a fail() call counts on it not returning.
 */
#include "exporters/cveltra/programs/SceneFile.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/fakehost/ObjectPlugins.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/TagPlugin.h"

#include "core/FileUtils.h"
#include "core/JSONFileReader.h"
#include "core/JSONParser.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

namespace scenefile
{

namespace
{

using fakehost::Vector;

// The same number as room::PLUGIN_MATERIAL in RoomFixture.h; the two must stay equal.
constexpr int32_t PLUGIN_MATERIAL = 1024337;
// Compared with the type of the document's video posts to find the one that takes
// "renderSettings".
constexpr int32_t RENDER_SETTINGS = 1020896;
// The plug-in's own objects.
constexpr int32_t VELTRA_INSTANCE = 1022273, VELTRA_INSTANCE_LINK = 10000, VELTRA_SECTION_PLANE = 1028908;
// Objects are at most this many levels deep, so that a hostile file cannot exhaust the stack.
constexpr int MAX_DEPTH = 64;

// A link noted while reading, since its target may not have been made yet. resolveLinks() looks
// the name up and writes the parameter at the end.
struct PendingLink
{
	// Not owned: resolveLinks() writes through this pointer after all objects have been read.
	fakehost::Container* container;
	int32_t id;
	std::string name;
	std::string where;
};

// Reads one file into one document. The read functions call each other downwards, from lists to
// elements to parameters, and share the name tables and the list of open links.
class Reader : public JSONFileReader
{
public:
	// Files the scene names are taken relative to its folder, made absolute: the host renders
	// and exports from folders of its own.
	Reader(const std::string& path, fakehost::Document& document)
		: JSONFileReader(path, parser), folder(std::filesystem::absolute(std::filesystem::path(path)).parent_path().lexically_normal().string()), document(document)
	{
	}

	// Returns a reference into the parsed node, so it lasts only as long as the parser's nodes do.
	const std::string& text(const JSONNode& value, const std::string& where) const
	{
		if(value.type != JSONNode::Type_String)
			fail(where, "a text is expected");
		return value.string_v;
	}
	// Checks the type and hands the same node back, so that the call can stand inside a loop
	// header or an argument.
	const JSONNode& array(const JSONNode& value, const std::string& where) const
	{
		if(value.type != JSONNode::Type_Array)
			fail(where, "an array is expected");
		return value;
	}
	Vector vector(const JSONNode& value, const std::string& where) const
	{
		// The indexing below relies on numbers() delivering the three values it is asked for.
		const std::vector<double> v = numbers(value, 3, where);
		return Vector{ v[0], v[1], v[2] };
	}
	// A parameter id: the member's name, a whole number.
	int32_t parameterId(const std::string& name, const std::string& where) const
	{
		char* end = nullptr;
		const long long id = std::strtoll(name.c_str(), &end, 10);
		// The end check refuses "12a", where parsing stops at the "a". An empty name needs its own
		// test, as strtoll() would give 0 with nothing left over. "3000000000" parses but is
		// beyond INT32_MAX.
		if(name.empty() || *end != 0 || id < INT32_MIN || id > INT32_MAX)
			fail(where, "\"" + name + "\" is not a parameter id");
		return (int32_t)id;
	}
	// A file named relative to the scene file's folder (an absolute name as it stands).
	std::string file(const std::string& name) const { return FileUtils::join(folder, name); }

	// The members of "data" into the container; links are resolved once everything is made.
	void readData(const JSONNode& object, fakehost::Container& container, const std::string& where)
	{
		// Without "data" the container keeps the values it was made with.
		if(const JSONNode* data = member(object, "data"))
			readParameters(*data, container, where);
	}
	// The JSON type of a value chooses the stored type. Called directly for the render settings,
	// where the member itself is the parameter object, and through readData() for everything else.
	void readParameters(const JSONNode& data, fakehost::Container& container, const std::string& where)
	{
		if(data.type != JSONNode::Type_Object)
			fail(where, "parameters are an object of parameter ids and values");
		for(const JSONNameValuePair& pair : data.name_val_pairs)
		{
			const std::string at = where + ", parameter " + pair.name;
			const int32_t id = parameterId(pair.name, at);
			const JSONNode& v = node(pair.value_node_index);
			if(v.type == JSONNode::Type_Boolean)
				container.setBool(id, v.value.bool_v);
			else if(v.type == JSONNode::Type_Number)
			{
				const double x = number(v, at);
				// Whole numbers become integers, so 2 and 2.0 are both stored as integer 2 while
				// 2.5 stays a real. Below 9e15, which is under 2 to the power of 53, every whole
				// double converts exactly; 1e16 is kept as a real.
				if(x == std::floor(x) && std::fabs(x) < 9e15)
					container.set(id, (int64_t)x);
				else
					container.set(id, x);
			}
			else if(v.type == JSONNode::Type_Array)
				container.set(id, vector(v, at));
			else if(v.type == JSONNode::Type_String)
				container.set(id, v.string_v);
			else if(v.type == JSONNode::Type_Object && member(v, "real"))
				container.set(id, number(*member(v, "real"), at));
			else if(v.type == JSONNode::Type_Object && member(v, "file"))
				container.set(id, fakehost::Filename{ file(text(*member(v, "file"), at)) });
			else if(v.type == JSONNode::Type_Object && member(v, "link"))
				links.push_back({ &container, id, text(*member(v, "link"), at), at });
			else
				fail(at, "a value is true, false, a number, a text, [x, y, z], { \"real\": x }, { \"file\": path } or { \"link\": name }");
		}
	}

	// Fills the name table that readTextureTag() and resolveLinks() search. Within one material
	// the order is colour and texture, then "data", then "shaders", so a later step replaces what
	// an earlier one stored at the same parameter.
	void readMaterials(const JSONNode& list)
	{
		array(list, "materials");
		for(size_t i = 0; i < list.child_indices.size(); ++i)
		{
			const JSONNode& m = node(list.child_indices[i]);
			std::string where = "material " + std::to_string(i + 1);
			if(m.type != JSONNode::Type_Object)
				fail(where, "an object is expected");
			const JSONNode* name_node = member(m, "name");
			const std::string name = name_node ? text(*name_node, where) : std::string();
			if(name.empty())
				fail(where, "a \"name\" is needed");
			where += " (\"" + name + "\")";
			// Names are the only key to a material, so a second one of the same name could not be
			// told apart. Objects may share names.
			if(materials.count(name))
				fail(where, "the name is used twice");
			// Without "kind" the plug-in's material is made.
			const JSONNode* kind_node = member(m, "kind");
			const std::string kind = kind_node ? text(*kind_node, where) : "plugin";
			fakehost::Material* material = nullptr;
			if(kind == "plugin")
			{
				material = document.createMaterial(PLUGIN_MATERIAL, name);
				if(!material)
					fail(where, "the plug-in's material cannot be made (is the plug-in loaded?)");
			}
			else if(kind == "standard")
			{
				std::shared_ptr<fakehost::Material> standard = fakehost::makeStandardMaterial(name);
				// makeStandardMaterial() is not given the document, so it is set here. The list
				// entry shares ownership, which lets the raw pointer below outlive this block.
				standard->document = &document;
				document.materials.push_back(standard);
				material = standard.get();
				if(const JSONNode* colour = member(m, "colour"))
					material->data.set(fakehost::STANDARD_COLOR, vector(*colour, where + ", colour"));
				if(const JSONNode* texture = member(m, "texture"))
					linkBitmap(*material, fakehost::MATERIAL_COLOR_SHADER, text(*texture, where + ", texture"));
			}
			else
				fail(where, "\"kind\" is \"plugin\" or \"standard\", not \"" + kind + "\"");
			readData(m, material->data, where);
			if(const JSONNode* shaders = member(m, "shaders"))
			{
				if(shaders->type != JSONNode::Type_Object)
					fail(where, "\"shaders\" must be an object of parameter ids and picture files");
				for(const JSONNameValuePair& pair : shaders->name_val_pairs)
					linkBitmap(*material, parameterId(pair.name, where + ", shaders"), text(node(pair.value_node_index), where + ", shader " + pair.name));
			}
			// Entered only once complete; the table does not own the material.
			materials[name] = material;
		}
	}

	// Makes a bitmap shader for the picture, puts it in the material and points the parameter at
	// it. The picture's name is resolved against the scene file's folder.
	void linkBitmap(fakehost::Material& material, int32_t link, const std::string& picture)
	{
		std::shared_ptr<fakehost::Shader> bitmap = fakehost::makeShader(fakehost::SHADER_BITMAP);
		bitmap->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ file(picture) });
		fakehost::Shader* inserted = fakehost::setChannelShader(material, link, bitmap);
		// The link is made from the pointer setChannelShader() returned, not from the local one.
		material.data.set(link, fakehost::linkTo(inserted));
	}

	// A number is taken directly as a host type, which reaches types that have no name here. A
	// text must match the table exactly, including case and the space in "section plane".
	int32_t objectType(const JSONNode& value, const std::string& where) const
	{
		if(value.type == JSONNode::Type_Number)
			return (int32_t)number(value, where);
		static const std::map<std::string, int32_t> types = { { "polygon", fakehost::OBJECT_POLYGON }, { "sphere", fakehost::OBJECT_SPHERE },
			{ "cube", fakehost::OBJECT_CUBE }, { "plane", fakehost::OBJECT_PLANE }, { "disc", fakehost::OBJECT_DISC },
			{ "cylinder", fakehost::OBJECT_CYLINDER }, { "light", fakehost::OBJECT_LIGHT }, { "camera", fakehost::OBJECT_CAMERA },
			{ "instance", fakehost::OBJECT_INSTANCE }, { "veltra instance", VELTRA_INSTANCE }, { "section plane", VELTRA_SECTION_PLANE } };
		const std::string& name = text(value, where);
		const auto it = types.find(name);
		if(it == types.end())
			fail(where, "\"" + name + "\" is not an object type");
		return it->second;
	}

	fakehost::Matrix placement(const JSONNode& o, const std::string& where) const
	{
		// Members left out keep the default matrix's values. Axes are taken as written, without
		// being normalised.
		fakehost::Matrix m;
		if(const JSONNode* p = member(o, "position"))
			m.off = vector(*p, where + ", position");
		if(const JSONNode* axes = member(o, "axes"))
		{
			if(axes->type != JSONNode::Type_Array || axes->child_indices.size() != 3)
				fail(where, "\"axes\" must be three vectors");
			m.v1 = vector(node(axes->child_indices[0]), where + ", axes");
			m.v2 = vector(node(axes->child_indices[1]), where + ", axes");
			m.v3 = vector(node(axes->child_indices[2]), where + ", axes");
		}
		return m;
	}

	// Makes each object, attaches it to its parent or the document, fills it in and then descends
	// into its children.
	void readObjects(const JSONNode& list, fakehost::BaseObject* parent, int depth)
	{
		array(list, "objects");
		// The top list has depth 0, so depth 64 still passes and a children list at depth 65
		// fails. Every recursion goes through this test.
		if(depth > MAX_DEPTH)
			fail("objects", "objects are nested more than " + std::to_string(MAX_DEPTH) + " levels deep");
		for(size_t i = 0; i < list.child_indices.size(); ++i)
		{
			const JSONNode& o = node(list.child_indices[i]);
			// The count runs on through the recursion: a first object is 1, its child 2 and the
			// first object's next sibling 3.
			std::string where = "object " + std::to_string(++object_count);
			if(o.type != JSONNode::Type_Object)
				fail(where, "an object is expected");
			const JSONNode* name_node = member(o, "name");
			const std::string name = name_node ? text(*name_node, where) : std::string();
			if(!name.empty())
				where += " (\"" + name + "\")";
			const JSONNode* type_node = member(o, "type");
			if(!type_node)
				fail(where, "a \"type\" is needed");
			const int32_t type = objectType(*type_node, where);
			// Only these four types are turned into meshes. A sphere is not among them and stays a
			// host object with its parameters.
			const bool primitive = type == fakehost::OBJECT_CUBE || type == fakehost::OBJECT_PLANE || type == fakehost::OBJECT_DISC ||
				type == fakehost::OBJECT_CYLINDER;
			std::shared_ptr<fakehost::BaseObject> made = primitive ? editablePrimitive(o, type, where)
				: type == VELTRA_INSTANCE || type == VELTRA_SECTION_PLANE ? fakehost::makePluginObject(type, name)
																		  : fakehost::makeObject(type, name);
			if(!made)
				fail(where, "the plug-in's object cannot be made (is the plug-in loaded?)");
			// Needed for the primitives, since editablePrimitive() is not given the name.
			made->name = name;
			fakehost::BaseObject* object = parent ? parent->addChild(made) : document.addObject(made);
			object->localMatrix = placement(o, where);
			// A primitive's parameters were already used up in editablePrimitive(); what is left
			// is a polygon object.
			if(!primitive)
				readData(o, object->data, where);
			readGeometry(o, *object, where);
			if(const JSONNode* link = member(o, "link"))
			{
				if(type != fakehost::OBJECT_INSTANCE && type != VELTRA_INSTANCE)
					fail(where, "only instances have a \"link\"");
				// The two instance types keep their link at different parameters. This entry comes
				// after the links from "data", so it is resolved later than they are.
				links.push_back({ &object->data, type == VELTRA_INSTANCE ? VELTRA_INSTANCE_LINK : fakehost::INSTANCE_LINK, text(*link, where), where });
			}
			if(const JSONNode* material = member(o, "material"))
				readTextureTag(o, *object, text(*material, where + ", material"), where);
			if(const JSONNode* tags = member(o, "tags"))
				readTags(array(*tags, where + ", tags"), *object, where);
			// Must follow the placement above: keys take the members they leave out from the
			// object's matrix.
			if(const JSONNode* motion = member(o, "motion"))
				readMotion(array(*motion, where + ", motion"), *object, where);
			// Anything but true is ignored. If several cameras say true, the last one read becomes
			// the view's camera.
			if(const JSONNode* view = member(o, "view"); view && view->type == JSONNode::Type_Boolean && view->value.bool_v)
			{
				if(type != fakehost::OBJECT_CAMERA)
					fail(where, "only a camera can be the view's camera");
				document.viewCamera = object;
			}
			// Unnamed objects are left out, so no link can reach them.
			if(!name.empty())
				objects.emplace(name, object);
			if(const JSONNode* children = member(o, "children"))
				readObjects(*children, object, depth + 1);
		}
	}

	// The host's primitives are written as the polygon objects its "make editable" gives for
	// their parameters, as a user does before an export of their own meshes.
	std::shared_ptr<fakehost::BaseObject> editablePrimitive(const JSONNode& o, int32_t type, const std::string& where)
	{
		// The primitive lives in a document of its own while the command runs, so the parametric
		// original never appears in the scene. Only the resulting mesh is handed back.
		std::unique_ptr<fakehost::Document> temporary = fakehost::allocDocument();
		std::shared_ptr<fakehost::BaseObject> p = fakehost::allocPrimitive(type);
		if(!temporary || !p)
			fail(where, "the host cannot make the primitive");
		// Has to come before the command, because these parameters shape the mesh.
		readData(o, p->data, where);
		temporary->addObject(p);
		std::vector<std::shared_ptr<fakehost::BaseObject>> result;
		if(!fakehost::sendModelingCommand(fakehost::MCOMMAND_MAKEEDITABLE, *temporary, p.get(), result) || result.empty())
			fail(where, "the host cannot make the primitive editable");
		// Takes the next number from the host's shared counter and advances it, so the mesh gets a
		// marker of its own.
		result[0]->marker = fakehost::state().nextMarker++;
		return result[0];
	}

	void readGeometry(const JSONNode& o, fakehost::BaseObject& object, const std::string& where)
	{
		// Points are read first because the polygon indices below are checked against their
		// number.
		if(const JSONNode* points = member(o, "points"))
			for(uint32_t i : array(*points, where + ", points").child_indices)
				object.points.push_back(vector(node(i), where + ", points"));
		if(const JSONNode* polygons = member(o, "polygons"))
			for(uint32_t i : array(*polygons, where + ", polygons").child_indices)
			{
				const JSONNode& p = node(i);
				if(p.type != JSONNode::Type_Array || (p.child_indices.size() != 3 && p.child_indices.size() != 4))
					fail(where, "a polygon is three or four point indices");
				std::array<int32_t, 4> corners{};
				for(size_t k = 0; k < 4; ++k)
				{
					// The last corner is repeated when only three are given: [0, 1, 2] becomes 0,
					// 1, 2, 2.
					const double c = number(node(p.child_indices[std::min(k, p.child_indices.size() - 1)]), where + ", polygons");
					// With 4 points the indices 0 to 3 pass, while 4, -1 and 1.5 fail. The polygon
					// is not stored yet, hence the + 1 in the message.
					if(c != std::floor(c) || c < 0 || c >= (double)object.points.size())
						fail(where, "polygon " + std::to_string(object.polygons.size() + 1) + " names a point the object does not have");
					corners[k] = (int32_t)c;
				}
				object.polygons.push_back(corners);
			}
		if(const JSONNode* uvw = member(o, "uvw"))
		{
			fakehost::Tag* tag = object.addTag(fakehost::TAG_UVW);
			// Drops any entries the new tag came with, so that the count compared below is the
			// file's own.
			tag->uvw.clear();
			for(uint32_t i : array(*uvw, where + ", uvw").child_indices)
			{
				const JSONNode& corners = node(i);
				if(corners.type != JSONNode::Type_Array || (corners.child_indices.size() != 3 && corners.child_indices.size() != 4))
					fail(where, "a polygon's UVs are three or four [u, v] pairs");
				std::array<Vector, 4> set{};
				for(size_t k = 0; k < 4; ++k)
				{
					// Padded like the polygon corners, so a triangle's fourth UV matches its
					// repeated fourth point.
					const std::vector<double> uv = numbers(node(corners.child_indices[std::min(k, corners.child_indices.size() - 1)]), 2, where + ", uvw");
					set[k] = Vector{ uv[0], uv[1], 0 };
				}
				tag->uvw.push_back(set);
			}
			// Entries belong to polygons by position, so the two counts must agree.
			if(tag->uvw.size() != object.polygons.size())
				fail(where, "\"uvw\" has " + std::to_string(tag->uvw.size()) + " entries for " + std::to_string(object.polygons.size()) + " polygons");
		}
	}

	// Called only for objects with a "material"; a "projection" without one is not looked at. The
	// material must already be in the table, which is why read() handles materials first.
	void readTextureTag(const JSONNode& o, fakehost::BaseObject& object, const std::string& material, const std::string& where)
	{
		const auto it = materials.find(material);
		if(it == materials.end())
			fail(where, "no material is named \"" + material + "\"");
		fakehost::Tag* tag = object.addTag(fakehost::TAG_TEXTURE);
		tag->material = it->second;
		static const std::map<std::string, int32_t> projections = { { "uvw", fakehost::PROJECTION_UVW }, { "flat", fakehost::PROJECTION_FLAT },
			{ "spherical", fakehost::PROJECTION_SPHERICAL }, { "cylindrical", fakehost::PROJECTION_CYLINDRICAL }, { "cubic", fakehost::PROJECTION_CUBIC } };
		std::string projection = "uvw";
		if(const JSONNode* p = member(o, "projection"))
			projection = text(*p, where + ", projection");
		if(!projections.count(projection))
			fail(where, "\"" + projection + "\" is not a projection");
		tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)projections.at(projection));
	}

	void readTags(const JSONNode& list, fakehost::BaseObject& object, const std::string& where)
	{
		for(size_t i = 0; i < list.child_indices.size(); ++i)
		{
			const JSONNode& t = node(list.child_indices[i]);
			const std::string at = where + ", tag " + std::to_string(i + 1);
			if(t.type != JSONNode::Type_Object || !member(t, "type"))
				fail(at, "a tag is an object with a \"type\"");
			const int32_t type = (int32_t)number(*member(t, "type"), at);
			// A registered tag plug-in's tag is made through it; any other type is a host tag.
			fakehost::Tag* tag = fakehost::findRegistration(fakehost::KIND_TAG, type) ? fakehost::addPluginTag(object, type) : object.addTag(type);
			// Null stops here, before the tag's container is used.
			if(!tag)
				fail(at, "the tag plug-in " + std::to_string(type) + " cannot make its tag");
			readData(t, tag->data, at);
		}
	}

	// Keys in time order; between two keys the position and axes run linearly, before the first
	// and after the last they hold.
	void readMotion(const JSONNode& list, fakehost::BaseObject& object, const std::string& where)
	{
		std::vector<std::pair<double, fakehost::Matrix>> keys;
		for(size_t i = 0; i < list.child_indices.size(); ++i)
		{
			const JSONNode& k = node(list.child_indices[i]);
			const std::string at = where + ", motion key " + std::to_string(i + 1);
			if(k.type != JSONNode::Type_Object || !member(k, "time"))
				fail(at, "a key is an object with a \"time\" in seconds");
			// Starts from the object's own placement, not from the previous key: a key with only
			// "axes" returns to the object's "position".
			fakehost::Matrix m = object.localMatrix;
			const fakehost::Matrix given = placement(k, at);
			// Asked of the file again, because placement() returns default values for missing
			// members and these would overwrite the object's own.
			if(member(k, "position"))
				m.off = given.off;
			if(member(k, "axes"))
				m.v1 = given.v1, m.v2 = given.v2, m.v3 = given.v3;
			const double time = number(*member(k, "time"), at);
			// Strictly increasing times also keep the divisor in the interpolation above zero.
			if(!keys.empty() && time <= keys.back().first)
				fail(at, "keys must be in increasing time");
			keys.push_back({ time, m });
		}
		// An empty list leaves the object still, at its placement.
		if(keys.empty())
			return;
		// The keys are captured by copy because the function stays with the object after this
		// local list is gone.
		object.motion = [keys](double seconds) {
			if(seconds <= keys.front().first)
				return keys.front().second;
			for(size_t i = 1; i < keys.size(); ++i)
				if(seconds <= keys[i].first)
				{
					// The share of the way from the earlier key to the later: with keys at 1 s and
					// 3 s, 1.5 s gives 0.25, so an x running from 0 to 80 is 20.
					const double f = (seconds - keys[i - 1].first) / (keys[i].first - keys[i - 1].first);
					const auto mix = [f](const Vector& a, const Vector& b) { return Vector{ a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z) }; };
					const fakehost::Matrix& a = keys[i - 1].second;
					const fakehost::Matrix& b = keys[i].second;
					return fakehost::Matrix{ mix(a.off, b.off), mix(a.v1, b.v1), mix(a.v2, b.v2), mix(a.v3, b.v3) };
				}
			return keys.back().second;
		};
		// Puts the object where it is at the current frame. read() has set the document's time by
		// now.
		object.localMatrix = object.motion(fakehost::toSeconds(document.time));
	}

	// Runs once everything exists, so links may point forwards, backwards or to a parent.
	void resolveLinks()
	{
		for(const PendingLink& l : links)
		{
			// Materials are searched first, so a material hides an object of the same name.
			if(const auto m = materials.find(l.name); m != materials.end())
				l.container->set(l.id, fakehost::Link{ m->second->marker });
			else if(const auto o = objects.find(l.name); o != objects.end())
				l.container->set(l.id, fakehost::linkTo(o->second));
			else
				fail(l.where, "no material or object is named \"" + l.name + "\"");
		}
	}

	// Controls the whole load; the steps depend on each other and cannot be freely reordered.
	SceneFileSettings read()
	{
		std::string content;
		try
		{
			// The file utilities throw a type of their own, turned below into the runtime_error
			// that load() promises.
			content = FileUtils::readEntireFile(path);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			throw std::runtime_error(path + ": cannot be read: " + e.what());
		}
		JSONFileReader::parse(path, content, parser);
		// Node 0 is the root; node() has nothing to return before the parse above has filled the
		// parser.
		const JSONNode& root = node(0);
		if(root.type != JSONNode::Type_Object)
			fail("the file", "an object is expected");

		SceneFileSettings settings;
		if(const JSONNode* size = member(root, "size"))
		{
			const std::vector<double> s = numbers(*size, 2, "size");
			// Fractions are refused instead of rounded, so the conversions below are exact.
			if(s[0] < 1 || s[1] < 1 || s[0] > 65536 || s[1] > 65536 || s[0] != std::floor(s[0]) || s[1] != std::floor(s[1]))
				fail("size", "a width and a height from 1 to 65536 pixels are expected");
			settings.width = (int64_t)s[0];
			settings.height = (int64_t)s[1];
		}
		if(const JSONNode* fps = member(root, "fps"))
		{
			const double f = number(*fps, "fps");
			if(f < 1 || f > 1000 || f != std::floor(f))
				fail("fps", "a whole number of frames a second from 1 to 1000 is expected");
			// Set before "frame" is read, since the frame's time is computed from this rate.
			document.fps = (int32_t)f;
		}
		if(const JSONNode* frame = member(root, "frame"))
		{
			const double f = number(*frame, "frame");
			// Negative frames are accepted, down to -1000000.
			if(f != std::floor(f) || std::fabs(f) > 1e6)
				fail("frame", "a whole frame number is expected");
			document.time = fakehost::timeOfFrame((int32_t)f, document.fps);
		}
		if(document.renderData.empty())
			document.renderData.resize(1);
		fakehost::RenderData& render_data = document.renderData[0];
		// Written even when the file has no "size", so the 64 x 48 default replaces what the
		// document held.
		render_data.data.set(fakehost::RDATA_XRES, settings.width);
		render_data.data.set(fakehost::RDATA_YRES, settings.height);
		if(const JSONNode* rs = member(root, "renderSettings"))
		{
			fakehost::VideoPost* effect = nullptr;
			// No break: with several matching video posts the last one gets the parameters.
			for(fakehost::VideoPost& v : render_data.videoPosts)
				if(v.type == RENDER_SETTINGS)
					effect = &v;
			if(!effect)
				fail("renderSettings", "the document has no render settings of the plug-in (is the plug-in loaded?)");
			readParameters(*rs, effect->data, "renderSettings");
		}
		if(const JSONNode* m = member(root, "materials"))
			readMaterials(*m);
		if(const JSONNode* o = member(root, "objects"))
			readObjects(*o, nullptr, 0);
		resolveLinks();
		return settings;
	}

private:
	// Absolute, so file names joined to it do not depend on the current directory.
	std::string folder;
	fakehost::Document& document;
	// Holds the nodes that every JSONNode reference in this class points into.
	JSONParser parser;
	std::map<std::string, fakehost::Material*> materials;
	// A multimap because object names may repeat.
	std::multimap<std::string, fakehost::BaseObject*> objects;
	std::vector<PendingLink> links;
	// Objects met so far at all levels, used only to number them in error messages.
	int object_count = 0;
};

} // namespace

// Each call starts with a new Reader and so with empty name tables. The document is filled in
// place: after an exception it keeps whatever was read before the error.
SceneFileSettings load(const std::string& path, fakehost::Document& document)
{
	Reader reader(path, document);
	return reader.read();
}

} // namespace scenefile
