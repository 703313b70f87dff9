/*
 * Models the plug-in host in one process: typed containers, descriptions, objects, shaders,
 * bitmaps, menus, preferences, dialogs and the loading of a plug-in library. Most calls read or
 * record in the single HostState behind state(), where scripted answers, refusals and exceptions
 * steer what a plug-in gets back. Posted special events are kept apart under their own mutex and
 * wait until processSpecialEvents hands them to the registered handlers. Loading a plug-in sets
 * the directory from which strings and descriptions are read, so it comes before initResources and
 * loadDescription.
 */
#include "exporters/cveltra/fakehost/Host.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/Camera.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/HostFiles.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/fakehost/CustomGuis.h"

#include <dlfcn.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fakehost
{

const Value* Container::find(int32_t id) const
{
	// append may leave several entries with one id; the first one wins here. The pointer leads
	// into the entry list and is good only until that list changes.
	for(const Entry& e : entries)
		if(e.id == id)
			return &e.value;
	return nullptr;
}

Container* Container::findContainer(int32_t id) const
{
	// Unlike find, this passes over entries of the same id that hold another type and goes on
	// looking for a container.
	for(const Entry& e : entries)
		if(e.id == id)
			if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value))
				return c->get();
	return nullptr;
}

std::string Container::getString(int32_t id, const std::string& fallback) const
{
	const Value* v = find(id);
	if(const auto* s = v ? std::get_if<std::string>(v) : nullptr)
		return *s;
	return fallback;
}

int64_t Container::getInt(int32_t id, int64_t fallback) const
{
	const Value* v = find(id);
	// A value of another type counts as absent: a stored 2.5 yields the fallback, not 2. Only
	// getReal converts, and only from integers.
	if(const auto* i = v ? std::get_if<int64_t>(v) : nullptr)
		return *i;
	return fallback;
}

bool Container::getBool(int32_t id, bool fallback) const
{
	const Value* v = find(id);
	// Booleans have no type of their own in a container; they are stored as integers, with
	// anything but 0 being true.
	if(const auto* i = v ? std::get_if<int64_t>(v) : nullptr)
		return *i != 0;
	return fallback;
}

const Filename* Container::getFilename(int32_t id) const
{
	const Value* v = find(id);
	return v ? std::get_if<Filename>(v) : nullptr;
}

double Container::getReal(int32_t id, double fallback) const
{
	const Value* v = find(id);
	if(const auto* d = v ? std::get_if<double>(v) : nullptr)
		return *d;
	if(const auto* i = v ? std::get_if<int64_t>(v) : nullptr)
		return (double)*i;
	return fallback;
}

Time Container::getTime(int32_t id, const Time& fallback) const
{
	const Value* v = find(id);
	if(const auto* t = v ? std::get_if<Time>(v) : nullptr)
		return *t;
	return fallback;
}

void Container::set(int32_t id, const Value& value)
{
	// Replaces the first entry of that id in place, so its position is kept; later duplicates made
	// with append stay as they are.
	for(Entry& e : entries)
		if(e.id == id)
		{
			e.value = value;
			return;
		}
	append(id, value);
}

std::string Container::describe(int depth) const
{
	std::string out;
	for(const Entry& e : entries)
	{
		// Two spaces for each level: container 1000 holding 1001 = 5 prints as "1000:" with "
		// 1001: 5" on the next line.
		out += std::string(2 * depth, ' ') + std::to_string(e.id) + ":";
		if(const auto* s = std::get_if<std::string>(&e.value))
			out += " " + *s + "\n";
		else if(const auto* i = std::get_if<int64_t>(&e.value))
			out += " " + std::to_string(*i) + "\n";
		else if(const auto* d = std::get_if<double>(&e.value))
		{
			// Stream formatting keeps six significant digits, which is fine for reading;
			// realLineText is the form that restores a double exactly.
			std::ostringstream s;
			s << *d;
			out += " " + s.str() + "\n";
		}
		else if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value))
			out += "\n" + (*c)->describe(depth + 1);
		else if(const auto* f = std::get_if<Filename>(&e.value))
			out += " file " + f->path + "\n";
		else if(const auto* v = std::get_if<Vector>(&e.value))
		{
			std::ostringstream s;
			s << " (" << v->x << ", " << v->y << ", " << v->z << ")";
			out += s.str() + "\n";
		}
		else if(const auto* l = std::get_if<Link>(&e.value))
			out += " link " + std::to_string(l->marker) + "\n";
		else if(const auto* t = std::get_if<Time>(&e.value))
			out += " time " + std::to_string(t->numerator) + "/" + std::to_string(t->denominator) + "\n";
		else if(const auto* d = std::get_if<std::shared_ptr<CustomData>>(&e.value))
			out += *d ? " data " + std::to_string((*d)->type()) + " " + (*d)->write() + "\n" : std::string(" data none\n");
		else
			out += "\n";
	}
	return out;
}

bool Container::sameContents(const Container& other) const
{
	// Order matters: the same entries in another sequence count as different.
	if(entries.size() != other.entries.size())
		return false;
	for(size_t i = 0; i < entries.size(); ++i)
	{
		const Entry& a = entries[i];
		const Entry& b = other.entries[i];
		// Equal variant indices are also what makes the std::get calls below valid, since they
		// would throw on another type.
		if(a.id != b.id || a.value.index() != b.value.index())
			return false;
		if(const auto* c = std::get_if<std::shared_ptr<Container>>(&a.value))
		{
			const auto& d = std::get<std::shared_ptr<Container>>(b.value);
			// Two null containers are equal and a null one differs from an empty one; otherwise
			// the contents are compared level by level. Custom data follows the same pattern with
			// its own equals.
			if(!*c != !d || (*c && !(*c)->sameContents(*d)))
				return false;
		}
		else if(const auto* c = std::get_if<std::shared_ptr<CustomData>>(&a.value))
		{
			const auto& d = std::get<std::shared_ptr<CustomData>>(b.value);
			if(!*c != !d || (*c && !(*c)->equals(*d)))
				return false;
		}
		else if(!(a.value == b.value))
			return false;
	}
	return true;
}

std::string Registration::describe() const
{
	std::string out = "kind " + std::to_string(kind) + ", id " + std::to_string(id) + ", name \"" + name + "\"";
	if(!description.empty())
		out += ", " + std::string(kind == KIND_COMMAND ? "help" : "description") + " \"" + description + "\"";
	if(!icon.empty())
		out += ", icon \"" + icon + "\"";
	out += ", info " + std::to_string(info);
	// Negative means not given for the disk level, priority, parent and sort order, so 0 is
	// printed as a real value.
	if(diskLevel >= 0)
		out += ", disk level " + std::to_string(diskLevel);
	if(priority >= 0)
		out += ", priority " + std::to_string(priority);
	if(parent >= 0)
		out += ", parent " + std::to_string(parent);
	if(sortOrder >= 0)
		out += ", sort order " + std::to_string(sortOrder);
	if(!suffix.empty())
		out += ", suffix \"" + suffix + "\"";
	return out;
}

Description::Element* Description::find(int32_t id)
{
	for(Element& e : elements)
		if(e.id == id)
			return &e;
	return nullptr;
}

bool Description::addElement(int32_t id, int32_t data_type, const Container& settings, int32_t parent)
{
	if(refuseAdditions)
		return false;
	// An element with a known id is overwritten where it stands, so the order of the description
	// does not change.
	const Element e{ id, data_type, parent, settings };
	if(Element* old = find(id))
		*old = e;
	else
		elements.push_back(e);
	return true;
}

Container defaultDescriptionSettings(int32_t data_type)
{
	Container c;
	// Each type gets at least an empty name; types without a case below, such as groups and links,
	// get nothing more.
	c.set(DESC_NAME, std::string());
	switch(data_type)
	{
	case DTYPE_LONG:
		c.set(DESC_MIN, (int64_t)INT32_MIN);
		c.set(DESC_MAX, (int64_t)INT32_MAX);
		c.set(DESC_STEP, (int64_t)1);
		c.set(DESC_DEFAULT, (int64_t)0);
		break;
	case DTYPE_REAL:
		c.set(DESC_MIN, -1e20);
		c.set(DESC_MAX, 1e20);
		c.set(DESC_STEP, 1.0);
		c.set(DESC_UNIT, DESC_UNIT_PERCENT);
		c.set(DESC_DEFAULT, 0.0);
		break;
	case DTYPE_VECTOR:
		c.set(DESC_MIN, Vector{ -1e20, -1e20, -1e20 });
		c.set(DESC_MAX, Vector{ 1e20, 1e20, 1e20 });
		c.set(DESC_STEP, Vector{ 1, 1, 1 });
		c.set(DESC_UNIT, DESC_UNIT_PERCENT);
		break;
	case DTYPE_COLOR:
		c.set(DESC_GUIOPEN, (int64_t)0);
		c.set(DESC_DEFAULT, Vector{ 0, 0, 0 });
		break;
	case DTYPE_BOOL:
		c.set(DESC_DEFAULT, (int64_t)0);
		break;
	case DTYPE_SEPARATOR:
		c.set(DESC_SEPARATORLINE, (int64_t)0);
		break;
	case DTYPE_STRING:
		c.set(DESC_DEFAULT, std::string());
		break;
	default:
		break;
	}
	return c;
}

bool Description::setDefault(int32_t id, const Value& value)
{
	Element* e = find(id);
	if(!e)
		return false;
	e->settings.set(DESC_DEFAULT, value);
	return true;
}

double Random::get01()
{
	// The state alone determines the sequence, so equal starting states give equal numbers.
	// Scaling by 1/2^32 brings a 32-bit state into the range from 0 up to but not including 1.
	state = state * 1664525u + 1013904223u;
	return state * (1.0 / 4294967296.0);
}

namespace
{

// The node after self in the list holding it (objects and shaders alike), or null.
template <class Node>
Node* nextInList(const std::vector<std::shared_ptr<Node>>* list, const Node* self)
{
	if(!list)
		return nullptr;
	// Nodes store no index, so each step searches the list from its start; walking n siblings
	// costs on the order of n * n comparisons. The last node, or one that is not in the list,
	// gives null.
	for(size_t i = 0; i + 1 < list->size(); ++i)
		if((*list)[i].get() == self)
			return (*list)[i + 1].get();
	return nullptr;
}

} // namespace

BaseObject* BaseObject::next() const
{
	return nextInList(siblings, this);
}

BaseObject* BaseObject::addChild(const std::shared_ptr<BaseObject>& child)
{
	children.push_back(child);
	child->parent = this;
	// The child points at this object's own vector, so it must not be asked for next() once this
	// object is gone. A child already in another list is not taken out of it.
	child->siblings = &children;
	return child.get();
}

BaseObject* BaseObject::setCache(const std::shared_ptr<BaseObject>& object)
{
	cache = object;
	// A cache root hangs on its owner through cacheParent alone, so walking up by parent stops
	// here. The object must not be null.
	object->parent = nullptr;
	object->cacheParent = this;
	object->siblings = nullptr;
	return object.get();
}

Tag* BaseObject::addTag(int32_t tag_type, const std::string& tag_name)
{
	auto tag = std::make_shared<Tag>();
	tag->type = tag_type;
	tag->name = tag_name;
	// The back pointer does not own the object; the object's tag list owns the tag, and the
	// returned pointer lives as long as that entry.
	tag->object = this;
	tags.push_back(tag);
	return tag.get();
}

Tag* BaseObject::findTag(int32_t tag_type) const
{
	for(const std::shared_ptr<Tag>& t : tags)
		if(t->type == tag_type)
			return t.get();
	return nullptr;
}

void Bitmap::init(int32_t w, int32_t h)
{
	// Negative sizes become 0 and give an empty bitmap. Pixels are three bytes each, rows packed
	// without padding, all black at first.
	width = w > 0 ? w : 0;
	height = h > 0 ? h : 0;
	pixels.assign((size_t)width * height * 3, 0);
}

void Bitmap::setPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
{
	if(x < 0 || y < 0 || x >= width || y >= height)
		return;
	// In a bitmap 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27. The check above keeps
	// the index inside the buffer.
	uint8_t* p = &pixels[((size_t)y * width + x) * 3];
	p[0] = r;
	p[1] = g;
	p[2] = b;
}

void Bitmap::getPixel(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b) const
{
	if(x < 0 || y < 0 || x >= width || y >= height)
	{
		r = g = b = 0;
		return;
	}
	const uint8_t* p = &pixels[((size_t)y * width + x) * 3];
	r = p[0];
	g = p[1];
	b = p[2];
}

bool loadBitmap(const std::string& path, Bitmap& out)
{
	std::ifstream in(path, std::ios::binary);
	std::string magic;
	long w = 0, h = 0, levels = 0;
	// Takes binary PPM with 255 levels. The cap of 65536 on each side is checked before any pixel
	// memory is allocated for the size the header claims.
	if(!(in >> magic >> w >> h >> levels) || magic != "P6" || levels != 255 || w <= 0 || h <= 0 || w > 65536 || h > 65536)
		return false;
	in.get(); // the one whitespace before the pixels
	// Filled aside and copied over at the end, so a truncated file leaves the caller's bitmap
	// untouched.
	Bitmap b;
	b.init((int32_t)w, (int32_t)h);
	if(!in.read((char*)b.pixels.data(), (std::streamsize)b.pixels.size()))
		return false;
	out = b;
	return true;
}

bool saveBitmap(const std::string& path, const Bitmap& bitmap)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << "P6\n" << bitmap.width << " " << bitmap.height << "\n255\n";
	out.write((const char*)bitmap.pixels.data(), (std::streamsize)bitmap.pixels.size());
	// The stream buffers, so a full disk may show only when the data is flushed; the result covers
	// all the writes before.
	return (bool)out.flush();
}

Shader* Shader::next() const
{
	return nextInList(siblings, this);
}

Shader* Shader::insertUnder(const std::shared_ptr<Shader>& shader)
{
	children.push_back(shader);
	shader->siblings = &children;
	// A shader hangs under another shader or directly on a material; setting one owner clears the
	// other, here and in Material::insertShader.
	shader->ownerShader = this;
	shader->ownerMaterial = nullptr;
	return shader.get();
}

std::shared_ptr<Shader> Shader::clone() const
{
	// The copy is put in no list and gets no owner here; the caller inserts it. Child shaders are
	// cloned recursively, so the two trees share no shader nodes.
	auto copy = std::make_shared<Shader>();
	copy->type = type;
	copy->data = data;
	copy->plugin = plugin;
	// Links between the copied shaders keep naming the copies: the markers go with them.
	copy->marker = marker;
	if(object)
		copyPluginShader(*this, *copy);
	for(const std::shared_ptr<Shader>& child : children)
		copy->insertUnder(child->clone());
	return copy;
}

std::shared_ptr<Shader> makeShader(int32_t type)
{
	auto s = std::make_shared<Shader>();
	s->type = type;
	return s;
}

bool initShaderRender(Shader& shader, const Document& document)
{
	// Parents are prepared before their children, and the first refusal ends the descent with part
	// of the tree already set up. The caller has to run freeShaderRender after a failure as well,
	// as bakeTexture does. A bitmap that cannot be loaded is no refusal: it only leaves
	// loadedValid false.
	if(shader.type == SHADER_BITMAP)
	{
		const Filename* file = shader.data.getFilename(SHADER_BITMAP_FILE);
		// Preset-library images are read from the host's preset folder.
		shader.loadedValid = file && loadBitmap(hostFileSystemPath(file->path), shader.loaded);
	}
	if(shader.plugin && !shader.plugin->initRender(shader, document))
		return false;
	// The two interfaces report success differently: a plugin returns true, an object returns 0.
	if(shader.object && shader.object->initRender(shader, ShaderRenderInfo{ &document }) != 0)
		return false;
	for(const std::shared_ptr<Shader>& child : shader.children)
		if(!initShaderRender(*child, document))
			return false;
	return true;
}

Vector sampleShader(Shader& shader, double u, double v)
{
	// The first source that applies wins: plugin, object, built-in pattern, plain colour, loaded
	// bitmap. Anything else, including a bitmap that did not load, samples as black.
	if(shader.plugin)
		return shader.plugin->sample(shader, u, v);
	if(shader.object)
	{
		ChannelSample sample;
		sample.uvw = { u, v, 0 };
		return shader.object->output(shader, sample);
	}
	if(const std::optional<Vector> pattern = samplePatternShader(shader, u, v))
		return *pattern;
	if(shader.type == SHADER_COLOR)
	{
		const Value* c = shader.data.find(SHADER_COLOR_VALUE);
		// A missing colour, or a value that is not a vector, gives white.
		const Vector* colour = c ? std::get_if<Vector>(c) : nullptr;
		return colour ? *colour : Vector{ 1, 1, 1 };
	}
	if(shader.type == SHADER_BITMAP && shader.loadedValid)
	{
		const Bitmap& b = shader.loaded;
		// Coordinates outside 0..1 are clamped to the border, not repeated: with a width of 4, u =
		// 1 gives column 4, pulled back to 3, and u = -0.1 gives column 0.
		const int32_t x = std::min(b.width - 1, std::max(0, (int32_t)std::floor(u * b.width)));
		const int32_t y = std::min(b.height - 1, std::max(0, (int32_t)std::floor(v * b.height)));
		uint8_t r, g, bl;
		b.getPixel(x, y, r, g, bl);
		return { r / 255.0, g / 255.0, bl / 255.0 };
	}
	return { 0, 0, 0 };
}

void freeShaderRender(Shader& shader)
{
	// Covers the whole tree, even shaders that initShaderRender did not reach, so the free hooks
	// must cope with a shader that was not prepared.
	if(shader.plugin)
		shader.plugin->freeRender(shader);
	if(shader.object)
		shader.object->freeRender(shader);
	shader.loaded = Bitmap();
	shader.loadedValid = false;
	for(const std::shared_ptr<Shader>& child : shader.children)
		freeShaderRender(*child);
}

Shader* Material::insertShader(const std::shared_ptr<Shader>& shader)
{
	shaders.push_back(shader);
	shader->siblings = &shaders;
	shader->ownerMaterial = this;
	shader->ownerShader = nullptr;
	return shader.get();
}

Shader* Material::link(int32_t id) const
{
	// Links are looked up by parameter id and point at shaders without owning them.
	const auto it = links.find(id);
	return it == links.end() ? nullptr : it->second;
}

std::shared_ptr<BaseObject> makePlanePrimitive()
{
	std::shared_ptr<BaseObject> plane = makeObject(OBJECT_PLANE, "Plane");
	// A 400 by 400 square in the plane y = 0, made of one quad; the UVW corners below follow the
	// same corner order, so the first point gets (0, 0).
	plane->points = { { -200, 0, 200 }, { 200, 0, 200 }, { 200, 0, -200 }, { -200, 0, -200 } };
	plane->polygons = { { 0, 1, 2, 3 } };
	Tag* uvw = plane->addTag(TAG_UVW, "UVW");
	uvw->uvw = { { Vector{ 0, 0, 0 }, Vector{ 1, 0, 0 }, Vector{ 1, 1, 0 }, Vector{ 0, 1, 0 } } };
	return plane;
}

namespace
{

Vector apply(const Matrix& m, const Vector& p)
{
	// The axes are weighted by the point's coordinates and the offset is added, so v1, v2 and v3
	// act as the matrix columns.
	return { m.off.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x, m.off.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
		m.off.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z };
}

} // namespace

Matrix operator*(const Matrix& a, const Matrix& b)
{
	Matrix r;
	const Vector zero{ 0, 0, 0 };
	Matrix a_axes = a;
	// Axes are directions, so a's offset must not be added to them; only b.off is transformed as a
	// point. The product applies b first and then a, which is why placeObjects writes parent times
	// local.
	a_axes.off = zero;
	r.off = apply(a, b.off);
	r.v1 = apply(a_axes, b.v1);
	r.v2 = apply(a_axes, b.v2);
	r.v3 = apply(a_axes, b.v3);
	return r;
}

bool invertMatrix(const Matrix& m, Matrix& out)
{
	const double a = m.v1.x, b = m.v2.x, c = m.v3.x, d = m.v1.y, e = m.v2.y, f = m.v3.y, g = m.v1.z, h = m.v2.z, i = m.v3.z;
	const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
	// A matrix that flattens space has no inverse; the caller's out is left as it was.
	if(std::fabs(det) < 1e-300)
		return false;
	Matrix r;
	// Cofactors over the determinant invert the axis part, one column to a line.
	r.v1 = { (e * i - f * h) / det, (f * g - d * i) / det, (d * h - e * g) / det };
	r.v2 = { (c * h - b * i) / det, (a * i - c * g) / det, (b * g - a * h) / det };
	r.v3 = { (b * f - c * e) / det, (c * d - a * f) / det, (a * e - b * d) / det };
	r.off = { 0, 0, 0 };
	// The inverse offset is the old one taken through the inverted axes and negated: a pure shift
	// by (5, 0, 0) inverts to (-5, 0, 0). r.off has to be zero during this call, as apply would
	// add it.
	const Vector t = apply(r, m.off);
	r.off = { -t.x, -t.y, -t.z };
	out = r;
	return true;
}


std::shared_ptr<Tag> generateUVW(const BaseObject& object, const Matrix& object_global, const Tag& texture_tag, const Matrix& tag_owner_global)
{
	if(object.polygons.empty())
		return nullptr;
	const int64_t projection = texture_tag.data.getInt(TEXTURE_PROJECTION, PROJECTION_UVW);
	const double offset_u = texture_tag.data.getReal(TEXTURE_OFFSET_U, 0), offset_v = texture_tag.data.getReal(TEXTURE_OFFSET_V, 0);
	const double length_u = texture_tag.data.getReal(TEXTURE_LENGTH_U, 1), length_v = texture_tag.data.getReal(TEXTURE_LENGTH_V, 1);
	// Every projection ends here: length scales and offset shifts, so with offset 0.25 and length
	// 0.5 a coordinate of 1 becomes 0.75.
	auto place = [&](double u0, double v0) { return Vector{ offset_u + length_u * u0, offset_v + length_v * v0, 0 }; };

	auto result = std::make_shared<Tag>();
	result->type = TAG_UVW;
	if(projection == PROJECTION_UVW)
	{
		// This projection only rescales coordinates the object already has, so without a UVW tag
		// there is no result and no matrix is needed.
		const Tag* source = object.findTag(TAG_UVW);
		if(!source)
			return nullptr;
		for(const std::array<Vector, 4>& corners : source->uvw)
		{
			std::array<Vector, 4> placed;
			for(int k = 0; k < 4; ++k)
				placed[k] = place(corners[k].x, corners[k].y);
			result->uvw.push_back(placed);
		}
		return result;
	}

	// Object points into texture space.
	Matrix to_texture;
	// The tag's matrix is relative to the object carrying the tag, which need not be the object
	// being mapped. Its inverse leads from world to texture space; a flattened one gives no
	// result.
	if(!invertMatrix(tag_owner_global * texture_tag.matrix, to_texture))
		return nullptr;
	// Read from right to left: object space to world, then world to texture space.
	const Matrix object_to_texture = to_texture * object_global;
	for(const std::array<int32_t, 4>& polygon : object.polygons)
	{
		Vector p[4];
		for(int k = 0; k < 4; ++k)
		{
			const int32_t index = polygon[k];
			// A bad point index falls back to the texture space origin instead of reading outside
			// the points.
			p[k] = index >= 0 && (size_t)index < object.points.size() ? apply(object_to_texture, object.points[index]) : Vector{};
		}
		// The cube face: the axis the polygon's normal points along most.
		const Vector e1{ p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z }, e2{ p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z };
		// Left at its natural length, since only the sizes of the components are compared. It
		// comes from the first three corners, so a quad that is not flat is judged by that half.
		// Ties go to x, then to y.
		const Vector n{ e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x };
		const int axis = std::fabs(n.x) >= std::fabs(n.y) && std::fabs(n.x) >= std::fabs(n.z) ? 0 : std::fabs(n.y) >= std::fabs(n.z) ? 1 : 2;
		std::array<Vector, 4> corners;
		for(int k = 0; k < 4; ++k)
		{
			// The flat mapping uses x and y; the range -1..1 becomes 0..1 with v running down, so
			// (-1, 1) lands on (0, 0). Cubic swaps z in for the axis the face looks along, and
			// projections without a branch of their own are treated as flat.
			double x = p[k].x, y = p[k].y;
			if(projection == PROJECTION_CUBIC)
			{
				if(axis == 0)
					x = p[k].z;
				else if(axis == 1)
					y = p[k].z;
			}
			if(projection == PROJECTION_SPHERICAL)
			{
				// Only the direction from the centre counts. (0, 0, -1) gives u = 0.5 and v = 0.5,
				// and straight up gives v = 0, which is also used for a point at the very centre.
				// The clamp keeps rounding from pushing acos outside its domain.
				const double len = std::sqrt(p[k].x * p[k].x + p[k].y * p[k].y + p[k].z * p[k].z);
				const Vector d = len > 0 ? Vector{ p[k].x / len, p[k].y / len, p[k].z / len } : Vector{ 0, 1, 0 };
				corners[k] = place(0.5 + std::atan2(d.x, -d.z) / (2 * M_PI), std::acos(std::max(-1.0, std::min(1.0, d.y))) / M_PI);
			}
			else
				corners[k] = place((x + 1) / 2, (1 - y) / 2);
		}
		result->uvw.push_back(corners);
	}
	return result;
}

bool bakeTexture(Document& document, Tag& texture_tag, const Tag& uvw_source, const Tag& uvw_destination, const Container& settings, Bitmap& bitmap)
{
	(void)uvw_source;
	(void)uvw_destination;
	Shader* colour = texture_tag.material ? texture_tag.material->link(MATERIAL_COLOR_SHADER) : nullptr;
	const int64_t w = settings.getInt(1020), h = settings.getInt(1021);
	// The bitmap has to be initialised by the caller to exactly the size the settings name; a
	// mismatch is refused rather than resized.
	if(!colour || w <= 0 || h <= 0 || w != bitmap.width || h != bitmap.height)
		return false;
	if(!initShaderRender(*colour, document))
	{
		// Initialisation may have stopped halfway through the shader tree, so the prepared part is
		// released here too.
		freeShaderRender(*colour);
		return false;
	}
	const double u_from = settings.getReal(1024, 0), u_to = settings.getReal(1025, 1);
	const double v_from = settings.getReal(1026, 0), v_to = settings.getReal(1027, 1);
	const double offset_u = texture_tag.data.getReal(TEXTURE_OFFSET_U, 0), offset_v = texture_tag.data.getReal(TEXTURE_OFFSET_V, 0);
	const double length_u = texture_tag.data.getReal(TEXTURE_LENGTH_U, 1), length_v = texture_tag.data.getReal(TEXTURE_LENGTH_V, 1);
	// Clamps before rounding, as a shader may return values beyond 0..1 that would wrap in a byte;
	// 0.5 becomes 128.
	auto level = [](double c) { return (uint8_t)std::lround(std::min(1.0, std::max(0.0, c)) * 255.0); };
	for(int32_t y = 0; y < bitmap.height; ++y)
		for(int32_t x = 0; x < bitmap.width; ++x)
		{
			// Samples pixel centres: two columns over 0..1 are read at 0.25 and 0.75.
			const double u = u_from + (u_to - u_from) * (x + 0.5) / bitmap.width;
			const double v = v_from + (v_to - v_from) * (y + 0.5) / bitmap.height;
			// Undoes the tag's offset and length, the reverse of the placing in generateUVW: with
			// offset 0.25 and length 0.5, u = 0.5 reads the shader at 0.5.
			const Vector c = sampleShader(*colour, (u - offset_u) / length_u, (v - offset_v) / length_v);
			bitmap.setPixel(x, y, level(c.x), level(c.y), level(c.z));
		}
	freeShaderRender(*colour);
	return true;
}

RenderData* Document::getActiveRenderData()
{
	// An index past the end, as with no render data at all, gives null. The pointer leads into the
	// list and does not survive its growth.
	return activeRenderData < renderData.size() ? &renderData[activeRenderData] : nullptr;
}

BaseObject* Document::addObject(const std::shared_ptr<BaseObject>& object)
{
	objects.push_back(object);
	object->parent = nullptr;
	// Top-level objects use the document's list for next(), so they become invalid to walk once
	// the document is gone.
	object->siblings = &objects;
	return object.get();
}

uint64_t newNodeMarker()
{
	// Markers count up within one host state. A reset starts the count again, so links kept from
	// before it may name other objects.
	return state().nextMarker++;
}

std::shared_ptr<BaseObject> makeObject(int32_t type, const std::string& name)
{
	auto o = std::make_shared<BaseObject>();
	o->type = type;
	o->name = name;
	if(type == OBJECT_CAMERA)
		initCameraParameters(*o);
	if(type == OBJECT_SPHERE)
		o->data.set(SPHERE_RADIUS, 100.0);
	// Objects made directly, without this function, do not get a marker from the counter, and
	// links find objects by marker.
	o->marker = state().nextMarker++;
	return o;
}

namespace
{

// Posted special events, apart from the host state so that any thread may post.
struct SpecialEvent
{
	int32_t id;
	int64_t value1;
	int64_t value2;
};
// Guards the queue below, which any thread may fill while the main one empties it.
std::mutex event_mutex;
std::deque<SpecialEvent> special_events;

// Zero point of timerMilliseconds; a steady clock is not moved by changes to the system time.
const std::chrono::steady_clock::time_point host_start = std::chrono::steady_clock::now();

std::shared_ptr<Container> subMenu(const std::string& title, const std::vector<std::string>& commands)
{
	auto c = std::make_shared<Container>();
	// The title is an entry like the others and comes first; commands follow in the order given,
	// which is the menu order.
	c->append(MENU_TITLE, title);
	for(const std::string& command : commands)
		c->append(MENU_COMMAND, command);
	return c;
}

} // namespace

void HostState::resetMenus()
{
	menus.clear();
	// The two menus mark their submenus with different ids, so code that walks menus has to accept
	// both, as menuHoldsCommand and findSubMenu do.
	Container& mm = menus["M_MATERIAL_MANAGER"];
	std::shared_ptr<Container> file = subMenu("IDS_MM_FILE", {});
	file->append(MENU_SUBMENU, subMenu("IDS_MM_NEW", { "IDM_NEW_MATERIAL", "IDM_NEW_SHADER" }));
	file->append(MENU_COMMAND, std::string("IDM_LOAD"));
	file->append(MENU_COMMAND, std::string("IDM_SAVE"));
	mm.append(MENU_SUBMENU, file);
	mm.append(MENU_SUBMENU, subMenu("IDS_MM_EDIT", { "IDM_UNDO" }));
	Container& pv = menus["M_PV"];
	pv.append(MENU_SUBMENU_ALT, subMenu("IDS_PV_M_FILE", { "IDM_PV_OPEN" }));
	pv.append(MENU_SUBMENU_ALT, subMenu("IDS_PV_M_RAMPLAYER", { "IDM_PV_PLAY" }));
	pv.append(MENU_SUBMENU_ALT, subMenu("IDS_PV_M_HELP", { "IDM_PV_HELP" }));
}

void HostState::reset()
{
	*this = HostState();
	// The fresh state needs its menus put back, just as state() does on first use. The event queue
	// lives outside the state and is emptied separately under its lock.
	resetMenus();
	std::lock_guard<std::mutex> lock(event_mutex);
	special_events.clear();
}

HostState& state()
{
	// Allocated once and not deleted, so destructors that run at program exit, such as a
	// plug-in's, can still use the state.
	static HostState* s = [] {
		HostState* h = new HostState();
		h->resetMenus();
		return h;
	}();
	return *s;
}

namespace
{

void throwIfScripted(const char* call)
{
	// A test names a host call in throwingCalls to make it fail. The callers ask first thing, so a
	// throwing call has changed nothing.
	if(state().throwingCalls.count(call))
		throw std::runtime_error(std::string("The host's ") + call + " failed.");
}

} // namespace

void printConsole(const std::string& line)
{
	throwIfScripted("printConsole");
	state().console.push_back(line);
	if(state().echoConsole)
		std::cout << line << std::endl;
}

std::string pluginDirectory() { return state().pluginDirectory; }
int32_t apiVersion()
{
	throwIfScripted("apiVersion");
	return API_VERSION;
}

int32_t applicationType()
{
	throwIfScripted("applicationType");
	return state().applicationType;
}

bool initResources()
{
	throwIfScripted("initResources");
	HostState& s = state();
	// Cleared before the file is opened, so when the file is missing the strings of an earlier
	// call are gone too.
	s.strings.clear();
	std::ifstream in(s.pluginDirectory + "/res/strings.txt");
	if(!in)
		return false;
	std::string line;
	while(std::getline(in, line))
	{
		if(line.empty() || line[0] == '#')
			continue;
		// The id ends at the first space and the rest of the line is the text, further spaces
		// included. Lines without a space are ignored.
		const size_t space = line.find(' ');
		if(space == std::string::npos)
			continue;
		const int32_t id = (int32_t)std::stol(line.substr(0, space));
		// Scripted gaps apply to each string, while the call itself still succeeds; loadString
		// then returns an empty text for such an id.
		if(!s.emptyStringTable && !s.droppedStrings.count(id))
			s.strings[id] = line.substr(space + 1);
	}
	s.resourcesInitialised = true;
	return true;
}

std::string loadString(int32_t id)
{
	throwIfScripted("loadString");
	const auto it = state().strings.find(id);
	return it == state().strings.end() ? std::string() : it->second;
}

const Registration* findRegistration(int32_t kind, int32_t id)
{
	for(const Registration& r : state().registrations)
		if(r.kind == kind && r.id == id)
			return &r;
	return nullptr;
}

bool registerPlugin(const Registration& registration)
{
	throwIfScripted("registerPlugin");
	HostState& s = state();
	// Counted before any refusal, starting at 1: with 3 in rejectAttempts the third call fails
	// whatever it registers, and the fourth goes through.
	++s.registrationAttempts;
	if(s.rejectAttempts.count(s.registrationAttempts) || s.rejectIds.count(registration.id))
		return false;
	// Listed before init runs, so a page can already find its own registration.
	s.registrations.push_back(registration);
	// The host makes the page's object as it registers it.
	if(registration.preferencePage)
		registration.preferencePage->init();
	return true;
}

bool installLibrary(int32_t id, int32_t version, int32_t size)
{
	if(state().refuseLibraries)
		return false;
	state().libraries.push_back({ id, version, size });
	return true;
}

bool addPreviewScene(const std::string& path, int32_t material_id, int32_t flags)
{
	throwIfScripted("addPreviewScene");
	// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path
	// as the name.
	const std::string name = path.substr(path.find_last_of('/') + 1);
	struct stat st;
	if(state().rejectPreviewScenes.count(name) || ::stat(path.c_str(), &st) != 0)
		return false;
	state().previewScenes.push_back({ material_id, path });
	return true;
}

Container* menuResource(const std::string& name)
{
	throwIfScripted("menuResource");
	const auto it = state().menus.find(name);
	// The pointer leads to the host's own menu, so what a caller inserts there stays until the
	// menus are reset.
	return it == state().menus.end() ? nullptr : &it->second;
}

bool menuHoldsCommand(const Container& menu, const std::string& command)
{
	// Searches depth first through all levels, whereas findSubMenu looks at the direct entries of
	// one menu.
	for(const Container::Entry& e : menu.entries)
	{
		if(e.id == MENU_COMMAND)
		{
			if(const auto* s = std::get_if<std::string>(&e.value); s && *s == command)
				return true;
		}
		else if(e.id == MENU_SUBMENU || e.id == MENU_SUBMENU_ALT)
		{
			if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value); c && menuHoldsCommand(**c, command))
				return true;
		}
	}
	return false;
}

Container::Entry* findSubMenu(Container& menu, const std::string& title)
{
	for(Container::Entry& e : menu.entries)
		if(e.id == MENU_SUBMENU || e.id == MENU_SUBMENU_ALT)
			if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value); c && (*c)->getString(MENU_TITLE) == title)
				return &e;
	return nullptr;
}

Container worldPreferences()
{
	return state().world;
}

Container* worldSubContainer(int32_t id)
{
	// Gives the stored container itself, so edits take effect at once, while worldPreferences
	// returns a copy of the top level.
	return state().world.findContainer(id);
}

void storeWorldSubContainer(int32_t id, const Container& container)
{
	// Stores a new container under the id. A pointer obtained earlier from worldSubContainer does
	// not lead to the new one and has to be fetched again.
	state().world.set(id, std::make_shared<Container>(container));
}

std::string escapeLineText(const std::string& text)
{
	std::string out;
	// The preferences format is one entry a line, so line breaks must not appear in a value. The
	// backslash is doubled as well, or a text holding a backslash and an n would come back as a
	// line break.
	for(char c : text)
		out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
	return out;
}

std::string unescapeLineText(const std::string& text)
{
	std::string out;
	for(size_t i = 0; i < text.size(); ++i)
	{
		// An escaped character other than n or r stands for itself, and a lone backslash at the
		// end is kept.
		if(text[i] == '\\' && i + 1 < text.size())
		{
			++i;
			out += text[i] == 'n' ? '\n' : text[i] == 'r' ? '\r' : text[i];
		}
		else
			out += text[i];
	}
	return out;
}

namespace
{

std::string realLineText(double d)
{
	char buf[64];
	// 17 significant digits restore any double exactly; 0.1 is written as 0.10000000000000001.
	std::snprintf(buf, sizeof(buf), "%.17g", d);
	return buf;
}

} // namespace

std::string valueLineText(const Value& value)
{
	// One letter for the kind, then a space and the value, as parseValueLineText expects. An empty
	// value, null custom data and a container all become "n"; writeEntries handles containers
	// before it gets here.
	if(const auto* i = std::get_if<int64_t>(&value))
		return "i " + std::to_string(*i);
	if(const auto* d = std::get_if<double>(&value))
		return "d " + realLineText(*d);
	if(const auto* t = std::get_if<std::string>(&value))
		return "s " + escapeLineText(*t);
	if(const auto* f = std::get_if<Filename>(&value))
		return "f " + escapeLineText(f->path);
	if(const auto* v = std::get_if<Vector>(&value))
		return "v " + realLineText(v->x) + " " + realLineText(v->y) + " " + realLineText(v->z);
	if(const auto* l = std::get_if<Link>(&value))
		return "l " + std::to_string(l->marker);
	if(const auto* t = std::get_if<Time>(&value))
		return "t " + std::to_string(t->numerator) + " " + std::to_string(t->denominator);
	if(const auto* x = std::get_if<std::shared_ptr<CustomData>>(&value); x && *x)
		return "x " + std::to_string((*x)->type()) + " " + escapeLineText((*x)->write());
	return "n";
}

bool parseValueLineText(const std::string& kind, const std::string& text, Value& value, std::string& error)
{
	// std::stoll, std::stod and the like throw on text that is no number or is out of range; the
	// handler below turns that into an error text and false.
	try
	{
		if(kind == "i")
			value = (int64_t)std::stoll(text);
		else if(kind == "d")
			value = std::stod(text);
		else if(kind == "s")
			value = unescapeLineText(text);
		else if(kind == "f")
			value = Filename{ unescapeLineText(text) };
		else if(kind == "v")
		{
			Vector v;
			std::istringstream r(text);
			if(!(r >> v.x >> v.y >> v.z))
			{
				error = "a vector needs three numbers";
				return false;
			}
			value = v;
		}
		else if(kind == "l")
			value = Link{ (uint64_t)std::stoull(text) };
		else if(kind == "t")
		{
			Time t;
			std::istringstream r(text);
			// A denominator of 0 or less is turned away here, so times read from text have a
			// positive one.
			if(!(r >> t.numerator >> t.denominator) || t.denominator <= 0)
			{
				error = "a time needs a numerator and a denominator above 0";
				return false;
			}
			value = t;
		}
		else if(kind == "x")
		{
			// The text is the type number, a space and the escaped data. Without a space the whole
			// text is tried as the type, and the check further down then reports the missing data.
			const size_t space = text.find(' ');
			const int32_t type = (int32_t)std::stol(text.substr(0, space));
			std::shared_ptr<CustomData> data = makeCustomData(type);
			if(!data)
			{
				error = "unknown custom data type " + std::to_string(type);
				return false;
			}
			if(space == std::string::npos || !data->read(unescapeLineText(text.substr(space + 1))))
			{
				error = "malformed data of custom data type " + std::to_string(type);
				return false;
			}
			value = data;
		}
		else if(kind == "n")
			value = std::monostate();
		else
		{
			error = "unknown value kind '" + kind + "'";
			return false;
		}
	}
	catch(std::exception&)
	{
		error = "malformed value '" + text + "'";
		return false;
	}
	return true;
}

namespace
{

// The preferences file: one entry a line, "<path> <kind> <value>", where path is the entry's id
// behind the ids of the containers holding it, joined by '.', kind c a container (no value) or
// one of the kinds of valueLineText.
void writeEntries(const Container& c, const std::string& prefix, std::string& out)
{
	for(const Container::Entry& e : c.entries)
	{
		const std::string path = prefix + std::to_string(e.id);
		if(const auto* sub = std::get_if<std::shared_ptr<Container>>(&e.value); sub && *sub)
		{
			// The container's line has to come before those of its contents, since loading looks
			// up the parent for each line: "5 c" and then "5.7 i 3".
			out += path + " c\n";
			writeEntries(**sub, path + ".", out);
		}
		else
			out += path + " " + valueLineText(e.value) + "\n";
	}
}

// The container a path's leading ids name (each the last entry of that id), or null.
Container* containerAt(Container& root, const std::vector<int32_t>& ids, size_t count)
{
	Container* c = &root;
	for(size_t i = 0; i < count; ++i)
	{
		Container* next = nullptr;
		// Searches from the end because ids may repeat: the contents follow their container
		// directly, so they belong to the one appended last.
		for(auto it = c->entries.rbegin(); it != c->entries.rend() && !next; ++it)
			if(it->id == ids[i])
				if(const auto* sub = std::get_if<std::shared_ptr<Container>>(&it->value))
					next = sub->get();
		if(!next)
			return nullptr;
		c = next;
	}
	return c;
}

} // namespace

bool loadWorldPreferences(const std::string& path)
{
	// Built aside, so a malformed line returns false with the current preferences still in place.
	Container world;
	std::ifstream in(path, std::ios::binary);
	// A file that does not exist counts as empty preferences and succeeds; one that exists but
	// cannot be opened is a failure.
	if(in)
	{
		std::string line;
		while(std::getline(in, line))
		{
			const size_t space = line.find(' ');
			if(space == std::string::npos || space + 2 > line.size())
				return false;
			std::vector<int32_t> ids;
			std::istringstream path_in(line.substr(0, space));
			std::string id;
			while(std::getline(path_in, id, '.'))
			{
				Value number;
				std::string ignored;
				// Ids are parsed as 64-bit numbers first, so one that does not fit 32 bits is
				// refused rather than cut.
				if(!parseValueLineText("i", id, number, ignored) || std::get<int64_t>(number) < INT32_MIN || std::get<int64_t>(number) > INT32_MAX)
					return false;
				ids.push_back((int32_t)std::get<int64_t>(number));
			}
			// The last id is the entry's own and the ones before it lead to its container; a
			// single id belongs to the top level.
			Container* parent = ids.empty() ? nullptr : containerAt(world, ids, ids.size() - 1);
			if(!parent)
				return false;
			const std::string kind = line.substr(space + 1, 1);
			// The kind is one letter, so the value starts three characters after the space: in
			// "5.7 i 3" the space is at 3, the kind at 4 and the value at 6.
			const std::string value = line.size() > space + 3 ? line.substr(space + 3) : std::string();
			Value v;
			std::string error;
			if(kind == "c")
				v = std::make_shared<Container>();
			else if(!parseValueLineText(kind, value, v, error))
				return false;
			parent->append(ids.back(), v);
		}
	}
	else if(::access(path.c_str(), F_OK) == 0)
		return false;
	state().world = world;
	return true;
}

bool saveWorldPreferences(const std::string& path)
{
	std::string text;
	writeEntries(state().world, "", text);
	return writeFileReplacing(path, text);
}

bool writeFileReplacing(const std::string& path, const std::string& text)
{
	// Written beside the target and then renamed over it, so a failed write leaves the old file
	// whole. The inner block closes the stream before the rename.
	const std::string temp = path + ".part";
	{
		std::ofstream out(temp, std::ios::binary | std::ios::trunc);
		if(!out || !(out << text) || !out.flush())
			return false;
	}
	return std::rename(temp.c_str(), path.c_str()) == 0;
}

int32_t messageBox(const std::string& text, int32_t icon)
{
	HostState& s = state();
	s.messageBoxes.push_back(text);
	// Kept in step with messageBoxes: the same index gives the icon of the same box.
	s.messageBoxIcons.push_back(icon);
	if(std::this_thread::get_id() != s.mainThread)
		++s.messageBoxesOffMainThread;
	// With no scripted answer left the box returns 1; otherwise answers are used up in order.
	if(s.boxAnswers.empty())
		return 1;
	const int32_t answer = s.boxAnswers.front();
	s.boxAnswers.pop_front();
	return answer;
}

bool fileSelect(std::string& path_out, int32_t type, int32_t mode, const std::string& title)
{
	HostState& s = state();
	s.fileDialogs.push_back({ mode, type, title });
	if(s.fileDialogAnswers.empty())
		return false;
	const std::optional<std::string> answer = s.fileDialogAnswers.front();
	s.fileDialogAnswers.pop_front();
	// An answer without a path is a scripted cancel and is used up like the others. On a cancel
	// path_out keeps its value.
	if(!answer)
		return false;
	path_out = *answer;
	return true;
}

bool createDirectory(const std::string& path)
{
	// Creates a single level: it fails when the parent is missing and also when the directory
	// already exists.
	return ::mkdir(path.c_str(), 0777) == 0;
}

uint32_t timerMilliseconds()
{
	if(state().fixedTimer)
		return *state().fixedTimer;
	// The cast to 32 bits wraps after about 49.7 days, so elapsed times should be taken as
	// unsigned differences.
	return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - host_start).count();
}

void refreshInterface()
{
	++state().interfaceRefreshes;
}

bool loadDescription(const std::string& name, Description& description)
{
	// A slash could lead out of the description folder, so the name has to be a plain file name.
	if(name.empty() || name.find('/') != std::string::npos)
		return false;
	std::ifstream in(state().pluginDirectory + "/res/description/" + name + ".res");
	if(!in)
		return false;
	const std::map<std::string, int32_t> types = { { "group", DTYPE_GROUP }, { "separator", DTYPE_SEPARATOR }, { "long", DTYPE_LONG }, { "color", DTYPE_COLOR }, { "link", DTYPE_LINK },
		{ "real", DTYPE_REAL }, { "vector", DTYPE_VECTOR }, { "string", DTYPE_STRING }, { "filename", DTYPE_FILENAME }, { "bool", DTYPE_BOOL },
		{ "button", DTYPE_BUTTON }, { "bitmapbutton", DTYPE_BITMAPBUTTON } };
	// Parsed aside and assigned at the end, so a failed load leaves the caller's description
	// alone. singleElement belongs to the request, not the file, and is carried over.
	Description loaded;
	loaded.singleElement = description.singleElement;
	std::string line;
	while(std::getline(in, line))
	{
		if(line.empty() || line[0] == '#')
			continue;
		std::istringstream words(line);
		long id = 0;
		std::string type;
		// One line without a number or with an unknown type word makes the whole load fail.
		if(!(words >> id >> type) || !types.count(type))
			return false;
		std::string element_name;
		std::getline(words >> std::ws, element_name);
		Description::Element e{ (int32_t)id, types.at(type), 0, defaultDescriptionSettings(types.at(type)) };
		const std::string directory_mark = " (directory)";
		// Tested before the custom GUI mark, so a line with both must end in " (directory)". The
		// name has to be longer than the mark, or the mark itself is the name.
		const bool directory = element_name.size() > directory_mark.size() &&
			element_name.compare(element_name.size() - directory_mark.size(), directory_mark.size(), directory_mark) == 0;
		if(directory)
			element_name.resize(element_name.size() - directory_mark.size());
		// " (custom GUI SYMBOL)": the element is shown with the registered custom GUI of that
		// resource symbol; without one the host keeps the data type's own interface.
		const std::string gui_mark = " (custom GUI ";
		const size_t gui_at = element_name.rfind(gui_mark);
		if(gui_at != std::string::npos && element_name.back() == ')')
		{
			// In "Color (custom GUI GRADIENT)" the mark starts at 5 and is 13 long, so the symbol
			// starts at 18 and takes 27 - 1 - 5 - 13 = 8 characters.
			const std::string symbol = element_name.substr(gui_at + gui_mark.size(), element_name.size() - 1 - gui_at - gui_mark.size());
			element_name.resize(gui_at);
			if(const int32_t gui = findCustomGuiBySymbol(symbol))
				e.settings.set(DESC_CUSTOMGUI, (int64_t)gui);
		}
		e.settings.set(DESC_NAME, element_name);
		if(directory)
			e.settings.set(DESC_DIRECTORY, (int64_t)1);
		loaded.elements.push_back(e);
	}
	description = loaded;
	return true;
}

void postSpecialEvent(int32_t id, int64_t value1, int64_t value2)
{
	std::lock_guard<std::mutex> lock(event_mutex);
	special_events.push_back({ id, value1, value2 });
}

int processSpecialEvents()
{
	int delivered = 0;
	while(true)
	{
		SpecialEvent event;
		{
			// Held just long enough to take one event: a handler that posts an event needs this
			// mutex itself.
			std::lock_guard<std::mutex> lock(event_mutex);
			// The queue is checked again after each event, so those posted by handlers are
			// delivered in this same call. The result counts events, not handlers reached.
			if(special_events.empty())
				return delivered;
			event = special_events.front();
			special_events.pop_front();
		}
		Container message;
		message.set(CORE_MESSAGE_VALUE1, event.value1);
		message.set(CORE_MESSAGE_VALUE2, event.value2);
		// A copy: a handler may register or post while it runs.
		const std::vector<Registration> registered = state().registrations;
		for(const Registration& r : registered)
			if(r.messageHandler)
				r.messageHandler->coreMessage(event.id, message);
		++delivered;
	}
}

bool searchTexturePath(const std::string& document_path, const std::string& file, const std::string& suggested_path, std::string& found_out)
{
	HostState& s = state();
	s.textureSearches.push_back({ file, document_path, suggested_path });
	// False means the search itself failed. A file that is not found still returns true, with
	// found_out empty.
	if(s.textureSearchFails)
		return false;
	const auto it = s.textureSearchAnswers.find(file);
	// A scripted answer is keyed by the file text exactly as asked for and is given back without
	// checking the disk.
	if(it != s.textureSearchAnswers.end())
	{
		found_out = it->second;
		return true;
	}
	found_out.clear();
	struct stat st;
	// Directories do not count as hits, only regular files.
	auto exists = [&st](const std::string& p) { return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode); };
	if(!file.empty() && file[0] == '/' && exists(file))
	{
		found_out = file;
		return true;
	}
	std::string name = file;
	// Splits at both kinds of slash, so "C:\tex\wood.png" is searched as "wood.png".
	const size_t slash = name.find_last_of("/\\");
	if(slash != std::string::npos)
		name = name.substr(slash + 1);
	if(name.empty())
		return true;
	// The suggested folder comes first, then the document's own and last its tex subfolder; the
	// first hit ends the search. Unset folders are skipped, as they would otherwise mean the root
	// directory.
	for(const std::string& dir : { suggested_path, document_path, document_path.empty() ? std::string() : document_path + "/tex" })
		if(!dir.empty() && exists(dir + "/" + name))
		{
			found_out = dir + "/" + name;
			break;
		}
	return true;
}

PreferencePage* preferencePage(int32_t id)
{
	// Null also for a page whose plug-in has been unloaded, as the registration remains but its
	// object pointer is cleared.
	for(const Registration& r : state().registrations)
		if(r.kind == KIND_PREFERENCES && r.id == id)
			return r.preferencePage;
	return nullptr;
}

Plugin::~Plugin()
{
	// The registered objects go with the plug-in's code.
	for(Registration& r : state().registrations)
	{
		// Must happen before dlclose, after which these objects' code is gone. Every registration
		// in the state is cleared, not just those made by this plug-in.
		r.preferencePage = nullptr;
		r.messageHandler = nullptr;
	}
	if(handle)
		::dlclose(handle);
}

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string& error)
{
	// A name without a directory would make the loader search for it.
	if(path.empty() || path[0] != '/')
	{
		error = "Plug-in path is not absolute: '" + path + "'";
		return nullptr;
	}
	::dlerror();
	// RTLD_NOW resolves all functions at once, so a missing one is reported here and not in the
	// middle of a later call. RTLD_LOCAL keeps the library's symbols out of other libraries'
	// lookups.
	void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!handle)
	{
		const char* e = ::dlerror();
		error = e ? e : "unknown error";
		return nullptr;
	}
	void* main = ::dlsym(handle, PLUGIN_MAIN_NAME);
	if(!main)
	{
		::dlclose(handle);
		error = "'" + path + "' has no entry '" + PLUGIN_MAIN_NAME + "'";
		return nullptr;
	}
	std::unique_ptr<Plugin> plugin(new Plugin());
	// From here on the destructor closes the library, so no later step has to do so by hand.
	plugin->handle = handle;
	plugin->main = (PluginMainFunc)main;
	plugin->file = path;
	// Set before the plug-in's entry is first called, as its start may already read strings or
	// descriptions from this directory.
	state().pluginDirectory = path.substr(0, path.find_last_of('/'));
	return plugin;
}

// Any result other than 1 means that the plug-in did not start.
bool Plugin::start() { return main(ACTION_START, nullptr, nullptr) == 1; }
void Plugin::end() { main(ACTION_END, nullptr, nullptr); }
// The id travels as the value of the pointer argument and is not an address; the receiver has to
// cast it back, not follow it.
int32_t Plugin::message(int32_t id, void* data) { return main(ACTION_MESSAGE, (void*)(intptr_t)id, data); }

} // namespace fakehost
