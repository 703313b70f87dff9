/*
 * Turns geometry written as XML elements into vertices, UV groups, triangles and quads of a Mesh.
 * For the embedded form readEmbeddedMesh drives everything: it counts the UV sets, reads the
 * vertices, then the triangle sets, and validates last. For the compact form the caller walks the
 * children and calls one reader per element, with the context's UV list already sized. Both forms
 * build vertices through readVertex, and the context carries UV values and material indices from
 * one element to the next.
 */
#include "scene_io/InlineMeshReader.h"

#include "scene_io/SceneParser.h"
#include "sdk/SceneParserExcep.h"
#include "core/Exception.h"
#include "core/Parser.h"

#include <cstring>
#include <sstream>

using Veltra::Mesh;

namespace
{

bool isSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// 0..3 for the attribute names uv0..uv3, else -1.
int uvSetIndex(const char* name)
{
	// The length is tested first, so longer names can't match by their prefix: "uv2" gives 2,
	// while "uv4" and "uv10" give -1.
	if(std::strlen(name) == 3 && name[0] == 'u' && name[1] == 'v' && name[2] >= '0' && name[2] <= '3')
		return name[2] - '0';
	return -1;
}

Mesh::Vec3f toVec3f(const char* text)
{
	float v[3];
	parseVec3(text, v);
	return Mesh::Vec3f{v[0], v[1], v[2]};
}

Mesh::Vec3f scaled(const Mesh::Vec3f& p, double scale)
{
	// The products are computed in double and narrowed once at the end.
	return Mesh::Vec3f{(float)(p.x * scale), (float)(p.y * scale), (float)(p.z * scale)};
}

// Exactly n unsigned decimal integers separated and optionally surrounded by whitespace.
bool parseIndices(const char* text, uint32_t* out, int n)
{
	// On failure out may already hold the numbers read so far, so callers must not use it after
	// false.
	const size_t len = std::strlen(text);
	Parser parser(text, len);
	for(int i = 0; i < n; ++i)
	{
		while(parser.notEOF() && isSpace(parser.current()))
			parser.advance();
		// Requiring a digit here rejects signs and an early end of the text before the number
		// parser sees them: "0 -1 2" fails at the minus sign.
		if(!parser.notEOF() || parser.current() < '0' || parser.current() > '9')
			return false;
		if(!parser.parseUnsignedInt(out[i]))
			return false;
		// A number must end at whitespace or at the end of the text, so "0,1,2" and "1.5" fail
		// instead of being split.
		if(parser.notEOF() && !isSpace(parser.current()))
			return false;
	}
	while(parser.notEOF() && isSpace(parser.current()))
		parser.advance();
	// Anything left over is an error: "0 1 2 7" fails for n = 3.
	return parser.eof();
}

// A vertex from its position and normal attributes (named by the form); other(attribute)
// handles the rest. uvs, when given, are appended to the mesh before the vertex.
template <class OtherAttribute>
void readVertex(pugi::xml_node elem, const char* pos_name, const char* normal_name, Mesh& mesh, double scale,
	const Veltra::Vector<Mesh::Vec2f>* uvs, OtherAttribute other)
{
	bool has_pos = false;
	bool has_normal = false;
	Mesh::Vec3f pos{0, 0, 0};
	Mesh::Vec3f normal{0, 0, 0};
	// Attributes may come in any order, and a repeated one overwrites the earlier value. Whether
	// the position is present can therefore be decided only after the loop.
	for(pugi::xml_attribute a = elem.first_attribute(); a; a = a.next_attribute())
	{
		if(std::strcmp(a.name(), pos_name) == 0)
		{
			pos = toVec3f(a.value());
			has_pos = true;
		}
		else if(std::strcmp(a.name(), normal_name) == 0)
		{
			normal = toVec3f(a.value());
			has_normal = true;
		}
		else
			other(a);
	}
	if(!has_pos)
		throw Veltra::Exception("Vertex element was missing 'pos' attribute.");
	// Runs after the position check, so a vertex that is rejected leaves no stray UV group in the
	// mesh.
	if(uvs)
		mesh.addUVs(*uvs);
	// Normals are directions and are not scaled. Without one only the position is appended, so a
	// mesh with no normals at all keeps an empty normal list.
	if(has_normal)
		mesh.addVertex(scaled(pos, scale), normal);
	else
		mesh.vert_positions.push_back(scaled(pos, scale));
}

template <int N>
void readCompactFace(pugi::xml_node elem, Mesh& mesh, const char* kind, const char* Kind)
{
	uint32_t v[N];
	uint32_t uv[N];
	// The uv attribute is optional, and a face without it points each corner at UV group 0. The v
	// and m attributes have no default and are checked after the loop.
	for(int i = 0; i < N; ++i)
		uv[i] = 0;
	uint32_t m = 0;
	bool have_v = false;
	bool have_m = false;
	for(pugi::xml_attribute a = elem.first_attribute(); a; a = a.next_attribute())
	{
		const std::string name = a.name();
		if(name == "v")
		{
			if(!parseIndices(a.value(), v, N))
				throw Veltra::Exception("syntax error while parsing vertex indices");
			have_v = true;
		}
		else if(name == "uv")
		{
			if(!parseIndices(a.value(), uv, N))
				throw Veltra::Exception("syntax error while parsing uv indices");
		}
		else if(name == "m")
		{
			if(!parseIndices(a.value(), &m, 1))
				throw Veltra::Exception("syntax error while parsing material index ('m')");
			have_m = true;
		}
		else
			throw Veltra::Exception("Unexpected element '" + name + "' while parsing " + kind + ".");
	}
	if(!have_v)
		throw Veltra::Exception(std::string(Kind) + " element was missing 'v' attribute.");
	if(!have_m)
		throw Veltra::Exception(std::string(Kind) + " element was missing 'm' attribute.");
	// An ordinary if, so both calls are compiled for either N; the arrays decay to pointers, and
	// only the call that fits N is executed.
	if(N == 3)
		mesh.addTriangle(v, uv, m);
	else
		mesh.addQuad(v, uv, m);
}

void readEmbeddedVertex(pugi::xml_node elem, Mesh& mesh, double scale, InlineMeshReadContext& context)
{
	// The list is reused for each vertex. Without this reset a vertex lacking uv1 would inherit
	// the value of the vertex before it.
	for(size_t i = 0; i < context.uvs.size(); ++i)
		context.uvs[i] = Mesh::Vec2f{0.f, 0.f};

	readVertex(elem, "pos", "normal", mesh, scale, &context.uvs, [&](pugi::xml_attribute a)
	{
		const int k = uvSetIndex(a.name());
		// Other attributes are ignored here, unlike in the compact form, which throws on them.
		if(k >= 0 && (size_t)k < context.uvs.size())
		{
			float uv[2];
			parseVec2(a.value(), uv);
			context.uvs[k] = Mesh::Vec2f{uv[0], uv[1]};
		}
	});
}

void readTriangleSet(pugi::xml_node elem, Mesh& mesh, InlineMeshReadContext& context)
{
	const std::string material_name = elem.child("material_name").child_value();
	uint32_t material_index;
	std::map<std::string, uint32_t>::const_iterator it = context.material_indices.find(material_name);
	if(it == context.material_indices.end())
	{
		// The size is taken before the insertion, so the first name gets 0 and the next new one 1.
		// This matches the mesh's material list when that list starts out empty.
		material_index = (uint32_t)context.material_indices.size();
		context.material_indices[material_name] = material_index;
		mesh.addMaterialUsed(material_name);
	}
	else
		material_index = it->second;

	for(pugi::xml_node tri = elem.child("tri"); tri; tri = tri.next_sibling("tri"))
	{
		// Only the first child is examined, so the numbers must come before any nested element.
		pugi::xml_node text = tri.first_child();
		if(!text || (text.type() != pugi::node_pcdata && text.type() != pugi::node_cdata))
			throw Veltra::Exception("Found 'tri' element with no text child.");
		std::istringstream stream(text.value());
		uint32_t v[3];
		// Read as signed 64-bit first, so that negative or oversized numbers fail instead of wrapping.
		for(int i = 0; i < 3; ++i)
		{
			long long x = -1;
			stream >> x;
			if(stream.fail() || x < 0 || x > 0xFFFFFFFFLL)
				throw Veltra::Exception("syntax error while parsing 'tri' element.");
			v[i] = (uint32_t)x;
		}
		// The vertex indices serve as UV indices as well, because this form appends one UV group
		// per vertex in the same order.
		mesh.addTriangle(v, v, material_index);
	}
}

} // namespace


uint32_t countInlineUVSets(pugi::xml_node elem, const char* child_name)
{
	uint32_t count = 0;
	for(pugi::xml_node child = elem.child(child_name); child; child = child.next_sibling(child_name))
		for(pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
		{
			const int k = uvSetIndex(a.name());
			// The result is the highest index plus one, not a tally: children that use only uv2
			// give 3, and sets 0 and 1 then exist without values of their own.
			if(k >= 0 && (uint32_t)k + 1 > count)
				count = (uint32_t)k + 1;
		}
	return count;
}


void readEmbeddedMesh(pugi::xml_node elem, Mesh& mesh, double scale)
{
	InlineMeshReadContext context;
	// Counted ahead of the vertices because each UV group is added with the full number of sets,
	// even if only a later vertex names the highest one.
	const uint32_t num_uv_sets = countInlineUVSets(elem, "vertex");
	context.uvs.resize(num_uv_sets);
	// Only ever raised, so a mesh that already has more UV mappings keeps its number.
	if(num_uv_sets > mesh.num_uv_mappings)
		mesh.num_uv_mappings = num_uv_sets;

	for(pugi::xml_node v = elem.child("vertex"); v; v = v.next_sibling("vertex"))
		readEmbeddedVertex(v, mesh, scale, context);
	for(pugi::xml_node t = elem.child("triangle_set"); t; t = t.next_sibling("triangle_set"))
		readTriangleSet(t, mesh, context);
	mesh.validate();
}


void readCompactVertex(pugi::xml_node elem, Mesh& mesh, double scale)
{
	readVertex(elem, "p", "n", mesh, scale, nullptr, [](pugi::xml_attribute a)
	{
		throw Veltra::Exception("Unexpected attribute '" + std::string(a.name()) + "' while parsing vertex.");
	});
}


void readCompactUVs(pugi::xml_node elem, Mesh& mesh, InlineMeshReadContext& context)
{
	for(pugi::xml_attribute a = elem.first_attribute(); a; a = a.next_attribute())
	{
		const int k = uvSetIndex(a.name());
		if(k < 0)
			throw Veltra::Exception("Unexpected attribute '" + std::string(a.name()) + "' while parsing vertex.");
		float uv[2];
		parseVec2(a.value(), uv);
		// A set beyond the mesh's count is dropped, but its text has been parsed by then, so
		// malformed numbers still throw.
		if((size_t)k < context.uvs.size())
			context.uvs[k] = Mesh::Vec2f{uv[0], uv[1]};
	}
	mesh.addUVs(context.uvs);
}


void readCompactTriangle(pugi::xml_node elem, Mesh& mesh)
{
	readCompactFace<3>(elem, mesh, "triangle", "Triangle");
}


void readCompactQuad(pugi::xml_node elem, Mesh& mesh)
{
	readCompactFace<4>(elem, mesh, "quad", "Quad");
}
