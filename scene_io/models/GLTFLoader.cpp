/*
 * Reads glTF models, as JSON text or as a binary GLB container, into one triangle mesh with a list
 * of materials. A GLB file is first split into its JSON and binary chunks; from there both forms
 * take the same path through GLTFReader. It parses the document, walks the scene into a flat list
 * of primitives with world transforms, sizes the mesh in a first pass and fills it in a second.
 * Offsets, counts and indices are checked before data is read through them, and problems are
 * thrown as GLTFLoaderExcep naming the element at fault. Listing the external files a model refers
 * to needs only the parsed JSON.
 */
#include "scene_io/models/GLTFLoader.h"

#include "scene_io/models/ModelLoaderUtils.h"
#include "sdk/Mesh.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"
#include "core/JSONParser.h"
#include "core/MemMappedFile.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <openssl/evp.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

using Veltra::Mesh;
using namespace ModelLoaderUtils;

namespace
{

const uint32_t GLB_MAGIC = 0x46546C67; // "glTF"
const uint32_t GLB_CHUNK_JSON = 0x4E4F534A;
const uint32_t GLB_CHUNK_BIN = 0x004E4942;
const int MAX_JSON_DEPTH = 256; // deeper documents are refused
const int MAX_TEXCOORD_SETS = 8;
const uint64_t MAX_OUTPUT_ELEMENTS = 2147483647u; // vertex and triangle indices are 32-bit

// The componentType codes of glTF. 5124 is not among them, so componentSize gives 0 for it and
// accessor() refuses it.
const int COMPONENT_BYTE = 5120, COMPONENT_UBYTE = 5121, COMPONENT_SHORT = 5122, COMPONENT_USHORT = 5123,
	COMPONENT_UINT = 5125, COMPONENT_FLOAT = 5126;

std::string num(uint64_t x) { return StringUtils::toString(x); }

// Size in bytes; 0 marks an unknown type, which accessor() turns into an error. Past that check
// the size is never 0.
uint32_t componentSize(int type)
{
	switch(type)
	{
	case COMPONENT_BYTE: case COMPONENT_UBYTE: return 1;
	case COMPONENT_SHORT: case COMPONENT_USHORT: return 2;
	case COMPONENT_UINT: case COMPONENT_FLOAT: return 4;
	default: return 0;
	}
}

// Number of components per element, or 0 for a name that glTF does not define; accessor() relies
// on the 0 to refuse it.
uint32_t numComponents(std::string_view type)
{
	if(type == "SCALAR") return 1;
	if(type == "VEC2") return 2;
	if(type == "VEC3") return 3;
	if(type == "VEC4") return 4;
	if(type == "MAT2") return 4;
	if(type == "MAT3") return 9;
	if(type == "MAT4") return 16;
	return 0;
}


// Column-major 4x4 matrix, as glTF stores them.
struct Matrix
{
	double m[16];

	static Matrix identity()
	{
		Matrix r;
		// In a flat array of 16 the diagonal lies at 0, 5, 10 and 15, the multiples of 5.
		for(int i = 0; i < 16; ++i)
			r.m[i] = (i % 5 == 0) ? 1.0 : 0.0;
		return r;
	}

	// Takes row and column in the usual order, although storage goes column by column: at(1, 3),
	// the y translation, is m[13].
	double at(int row, int col) const { return m[col * 4 + row]; }

	// The product applies b first and then this matrix, so a parent transform belongs on the left.
	Matrix operator*(const Matrix& b) const
	{
		Matrix r;
		for(int col = 0; col < 4; ++col)
			for(int row = 0; row < 4; ++row)
			{
				double s = 0;
				for(int k = 0; k < 4; ++k)
					s += at(row, k) * b.at(k, col);
				r.m[col * 4 + row] = s;
			}
		return r;
	}

	// glTF models are +Y up with their front facing +Z; the renderer is +Z up. This rotation
	// (x, y, z) -> (x, -z, y) stands a model up and turns its front towards -Y, where a camera
	// looking along +Y sees it. It is a rotation, so the winding is kept.
	static Matrix yUpToZUp()
	{
		Matrix r = identity();
		r.m[1 * 4 + 1] = 0; // column 1 (glTF y) goes to z
		r.m[1 * 4 + 2] = 1;
		r.m[2 * 4 + 2] = 0; // column 2 (glTF z) goes to -y
		r.m[2 * 4 + 1] = -1;
		return r;
	}

	// Determinant of the upper left 3x3 part, expanded along the first row. addPrimitive needs its
	// sign: negative means that the transform mirrors.
	double det3() const
	{
		return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1))
			- at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0))
			+ at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
	}
};


// Decodes %XX escapes. Returns false for a malformed escape or a NUL byte.
bool percentDecode(const std::string& s, std::string& out)
{
	out.clear();
	for(size_t i = 0; i < s.size(); ++i)
	{
		if(s[i] != '%')
		{
			out += s[i];
			continue;
		}
		// Two digits must follow the percent sign. In "a%2" the sign is at index 1 of 3
		// characters, and 1 + 2 >= 3 refuses it.
		if(i + 2 >= s.size())
			return false;
		int v = 0;
		for(int k = 1; k <= 2; ++k)
		{
			const char c = s[i + k];
			int d;
			if(c >= '0' && c <= '9') d = c - '0';
			else if(c >= 'a' && c <= 'f') d = c - 'a' + 10;
			else if(c >= 'A' && c <= 'F') d = c - 'A' + 10;
			else return false;
			// The first digit ends up in the upper four bits: "%20" gives 2 * 16 + 0 = 32, a
			// space.
			v = v * 16 + d;
		}
		out += (char)v;
		i += 2;
	}
	// A NUL would cut the path short once it is passed on as a C string, so the file opened would
	// differ from the one named.
	return out.find('\0') == std::string::npos;
}

// A URI scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool hasScheme(const std::string& uri)
{
	if(uri.empty() || !((uri[0] >= 'a' && uri[0] <= 'z') || (uri[0] >= 'A' && uri[0] <= 'Z')))
		return false;
	for(size_t i = 1; i < uri.size(); ++i)
	{
		const char c = uri[i];
		if(c == ':')
			return true;
		// A slash ends the search, so "textures/a:b.png" has no scheme although it contains a
		// colon. "C:/x.bin" does count as having one, which keeps drive paths out of the relative
		// ones.
		if(!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
			return false;
	}
	return false;
}

bool isDataURI(const std::string& uri)
{
	// URI schemes ignore case, hence the comparison in lower case.
	return uri.size() >= 5 && StringUtils::toLowerCase(uri.substr(0, 5)) == "data:";
}


// One buffer of the document, loaded on first use. data does not own the bytes: they belong to the
// GLB chunk, a mapped file or a decoded data URI. Once loaded, size is the declared byteLength,
// not the number of bytes present.
struct BufferData
{
	const uint8_t* data = nullptr;
	uint64_t size = 0;
	bool loaded = false;
};


// One accessor, checked against its buffer view and buffer.
struct AccessorView
{
	const uint8_t* base = nullptr;
	uint64_t count = 0;
	uint64_t stride = 0;
	int component_type = 0;
	uint32_t num_components = 0;
	bool normalized = false;

	double component(uint64_t i, uint32_t c) const
	{
		// No range check is made here: accessor() has proved that all count elements lie inside
		// the buffer view, so i must be below count and c below num_components.
		const uint8_t* p = base + i * stride + (uint64_t)c * componentSize(component_type);
		switch(component_type)
		{
		// Signed bytes reach from -128 to 127, so -128 / 127 would be about -1.008; the clamp
		// brings it back to -1. Shorts are treated alike with 32767.
		case COMPONENT_BYTE: { const double x = (int8_t)p[0]; return normalized ? std::max(x / 127.0, -1.0) : x; }
		case COMPONENT_UBYTE: { const double x = p[0]; return normalized ? x / 255.0 : x; }
		case COMPONENT_SHORT: { const double x = (int16_t)readU16LE(p); return normalized ? std::max(x / 32767.0, -1.0) : x; }
		case COMPONENT_USHORT: { const double x = readU16LE(p); return normalized ? x / 65535.0 : x; }
		case COMPONENT_UINT: return (double)readU32LE(p);
		case COMPONENT_FLOAT: return (double)bitsToFloat(readU32LE(p));
		}
		return 0;
	}

	uint32_t index(uint64_t i) const
	{
		const uint8_t* p = base + i * stride;
		// Handles only unsigned types, with 32-bit as the fallback. addPrimitive refuses other
		// types before calling this.
		switch(component_type)
		{
		case COMPONENT_UBYTE: return p[0];
		case COMPONENT_USHORT: return readU16LE(p);
		default: return readU32LE(p);
		}
	}
};


// One appearance of a primitive in the scene. A mesh that two nodes use yields two instances of
// each usable primitive, and its vertices are written twice with different transforms.
struct PrimitiveInstance
{
	uint64_t mesh_index;
	uint64_t primitive_index;
	uint32_t primitive_node; // JSON node of the primitive
	Matrix transform;
};


// Turns one parsed document into a mesh. Call parseJSON first, then load or fileReferences; a GLB
// binary chunk must be set before load. The path, the mesh and the material list are held by
// reference and have to outlive the reader.
class GLTFReader
{
public:
	GLTFReader(const std::string& path_, float scale_, Mesh& mesh_, std::vector<ImportedModelMaterial>& materials_out_)
		: path(path_), scale(scale_), mesh(mesh_), materials_out(materials_out_), root(0) {}

	// Being noreturn, it lets callers use a value right after the check that would have failed,
	// with no return statement in between.
	[[noreturn]] void fail(const std::string& what) const
	{
		throw GLTFLoaderExcep(what + inFile(path));
	}

	void parseJSON(const char* text, uint64_t size)
	{
		uint64_t start = 0;
		// Skips a UTF-8 byte order mark, which is not part of the JSON grammar.
		if(size >= 3 && (uint8_t)text[0] == 0xEF && (uint8_t)text[1] == 0xBB && (uint8_t)text[2] == 0xBF)
			start = 3;
		Parser p(text, size);
		p.currentpos = start;
		skipJSONSpace(p);
		parser.max_nesting_depth = MAX_JSON_DEPTH;
		try
		{
			root = parser.parseValue(p);
		}
		catch(GLTFLoaderExcep&)
		{
			throw;
		}
		catch(Veltra::Exception& e)
		{
			// The parser signals excessive depth by a flag next to its exception, so the message
			// can state the limit instead of a general syntax error.
			if(parser.nesting_too_deep)
				fail("Invalid glTF JSON: nested more than " + num(MAX_JSON_DEPTH) + " levels deep.");
			fail("Invalid glTF JSON: " + e.what());
		}
		skipJSONSpace(p);
		// A GLB JSON chunk may be padded with spaces or zero bytes.
		while(p.notEOF() && p.current() == '\0')
			p.advance();
		// Anything left after the value, whitespace and zero padding is an error, so two documents
		// in a row are refused.
		if(p.notEOF())
			fail("Invalid glTF JSON: unexpected text after the end of the document" + JSONParser::errorPosition(p));
		if(parser.nodes[root].type != JSONNode::Type_Object)
			fail("Invalid glTF JSON: the document is not an object.");
	}

	void setGLBBinChunk(const uint8_t* data, uint64_t size)
	{
		// Only the pointer is kept; the mapped GLB file must stay open for as long as the reader
		// is used.
		glb_bin = data;
		glb_bin_size = size;
		have_glb_bin = true;
	}

	void load()
	{
		// Works in two passes over the same list: the first finds out what the mesh has to carry
		// and how large it gets, the second writes it. Positions and index accessors are therefore
		// checked for all instances before the mesh is touched.
		const std::vector<PrimitiveInstance> instances = collectInstances();

		// What the whole mesh carries: normals only when every primitive has them, as many UV
		// sets as the richest primitive, colours when any primitive has them.
		bool all_normals = !instances.empty();
		uint32_t num_uv_sets = 0;
		bool any_colours = false;
		uint64_t total_vertices = 0, total_triangles = 0;
		for(const PrimitiveInstance& inst : instances)
		{
			const JSONNode& attributes = objectMember(node(inst.primitive_node), "attributes", primitiveContext(inst));
			all_normals = all_normals && member(attributes, "NORMAL") != nullptr;
			num_uv_sets = std::max(num_uv_sets, numTexCoordSets(attributes));
			any_colours = any_colours || member(attributes, "COLOR_0") != nullptr;

			const AccessorView pos = accessor(requiredIndex(attributes, "POSITION", primitiveContext(inst) + ".attributes"));
			total_vertices += pos.count;
			// Without indices each three vertices in a row form a triangle. A cube with 24
			// vertices and 36 indices counts as 12 triangles, and as 24 if two nodes show it.
			uint64_t num_indices = pos.count;
			uint64_t indices_index = 0;
			if(optionalIndex(node(inst.primitive_node), "indices", primitiveContext(inst), indices_index))
				num_indices = accessor(indices_index).count;
			total_triangles += num_indices / 3;
			// Tested for each instance rather than at the end, so that the sums stay small and
			// cannot wrap. The limit also makes the 32-bit casts of vertex indices in addPrimitive
			// lossless.
			if(total_vertices > MAX_OUTPUT_ELEMENTS || total_triangles > MAX_OUTPUT_ELEMENTS)
				fail("The model has too many vertices or triangles once its nodes are expanded (at most " + num(MAX_OUTPUT_ELEMENTS) + ").");
		}

		mesh.num_uv_mappings = num_uv_sets;
		mesh.vert_positions.reserve((size_t)total_vertices);
		if(all_normals)
			mesh.vert_normals.reserve((size_t)total_vertices);
		if(any_colours)
			mesh.vert_colours.reserve((size_t)total_vertices);
		mesh.uv_pairs.reserve((size_t)(total_vertices * num_uv_sets));

		for(const PrimitiveInstance& inst : instances)
			addPrimitive(inst, all_normals, num_uv_sets, any_colours);

		// A model without usable primitives would otherwise end up with no material at all.
		if(mesh.used_materials.empty())
			materialIndex(-1);

		finishMesh(mesh);
	}

	// The files the model names by relative URI (buffers and images), percent-decoded, in the
	// order of the file; data URIs, URIs with a scheme and malformed ones are left out.
	std::vector<std::string> fileReferences() const
	{
		std::vector<std::string> refs;
		// Buffers come before images, and a file that is named twice is listed twice. Nothing is
		// opened here, so the files need not exist.
		for(const char* array_name : { "buffers", "images" })
			for(uint32_t element : topArray(array_name))
			{
				const JSONNode* uri = member(node(element), "uri");
				if(!uri || uri->type != JSONNode::Type_String || isDataURI(uri->string_v) || hasScheme(uri->string_v))
					continue;
				std::string rel;
				if(percentDecode(uri->string_v, rel) && !rel.empty())
					refs.push_back(rel);
			}
		return refs;
	}

private:
	static void skipJSONSpace(Parser& p)
	{
		while(p.notEOF() && (p.current() == ' ' || p.current() == '\t' || p.current() == '\n' || p.current() == '\r'))
			p.advance();
	}

	const JSONNode& node(uint32_t i) const { return parser.nodes[i]; }

	// Returns null both for a missing member and when obj is not an object, so callers may chain
	// lookups. Of duplicate names the first one wins.
	const JSONNode* member(const JSONNode& obj, std::string_view name) const
	{
		if(obj.type != JSONNode::Type_Object)
			return nullptr;
		for(const JSONNameValuePair& pair : obj.name_val_pairs)
			if(pair.name == name)
				return &parser.nodes[pair.value_node_index];
		return nullptr;
	}

	const JSONNode& objectMember(const JSONNode& obj, std::string_view name, const std::string& context) const
	{
		const JSONNode* m = member(obj, name);
		if(!m)
			fail("Invalid glTF: " + context + " has no member '" + std::string(name) + "'.");
		if(m->type != JSONNode::Type_Object)
			fail("Invalid glTF: " + memberPath(context, name) + " must be an object.");
		return *m;
	}

	// The elements of an optional top-level or member array; empty when absent.
	const std::vector<uint32_t>& arrayMember(const JSONNode& obj, std::string_view name, const std::string& context) const
	{
		// The function returns a reference, so the empty result needs an object that outlives the
		// call.
		static const std::vector<uint32_t> none;
		const JSONNode* m = member(obj, name);
		if(!m)
			return none;
		if(m->type != JSONNode::Type_Array)
			fail("Invalid glTF: " + memberPath(context, name) + " must be an array.");
		return m->child_indices;
	}

	const std::vector<uint32_t>& topArray(std::string_view name) const { return arrayMember(node(root), name, ""); }

	// Document indices pass through here before they are used, so a number that is too large
	// becomes an error message and not a read outside the array.
	const JSONNode& topElement(std::string_view array_name, uint64_t index) const
	{
		const std::vector<uint32_t>& a = topArray(array_name);
		if(index >= a.size())
			fail("Invalid glTF: " + std::string(array_name) + "[" + num(index) + "] does not exist (" + num(a.size()) + " defined).");
		const JSONNode& n = node(a[(size_t)index]);
		if(n.type != JSONNode::Type_Object)
			fail("Invalid glTF: " + std::string(array_name) + "[" + num(index) + "] must be an object.");
		return n;
	}

	static bool isIndexValue(const JSONNode& n)
	{
		// Up to 2^53 a double holds every whole number exactly, and the cast to uint64_t is well
		// defined. NaN fails the first comparison, and 1.5 differs from its floor.
		return n.type == JSONNode::Type_Number && n.value.double_v >= 0 && n.value.double_v <= 9007199254740992.0 &&
			n.value.double_v == std::floor(n.value.double_v);
	}

	bool optionalIndex(const JSONNode& obj, std::string_view name, const std::string& context, uint64_t& out) const
	{
		// A missing member leaves out untouched, which indexWithDefault relies on. One that is
		// present but not an index is an error and does not fall back to the default.
		const JSONNode* m = member(obj, name);
		if(!m)
			return false;
		if(!isIndexValue(*m))
			fail("Invalid glTF: " + memberPath(context, name) + " must be a non-negative integer.");
		out = (uint64_t)m->value.double_v;
		return true;
	}

	uint64_t requiredIndex(const JSONNode& obj, std::string_view name, const std::string& context) const
	{
		uint64_t v = 0;
		if(!optionalIndex(obj, name, context, v))
			fail("Invalid glTF: " + context + " has no member '" + std::string(name) + "'.");
		return v;
	}

	uint64_t indexWithDefault(const JSONNode& obj, std::string_view name, const std::string& context, uint64_t default_val) const
	{
		uint64_t v = default_val;
		optionalIndex(obj, name, context, v);
		return v;
	}

	// An optional array of exactly n numbers.
	bool numberArray(const JSONNode& obj, std::string_view name, const std::string& context, size_t n, double* out) const
	{
		// A missing member returns false and leaves out as it was, so localTransform can fill in
		// its defaults beforehand. Wrong lengths or non-finite numbers throw.
		const JSONNode* m = member(obj, name);
		if(!m)
			return false;
		if(m->type != JSONNode::Type_Array || m->child_indices.size() != n)
			fail("Invalid glTF: " + memberPath(context, name) + " must be an array of " + num(n) + " numbers.");
		for(size_t i = 0; i < n; ++i)
		{
			const JSONNode& e = node(m->child_indices[i]);
			if(e.type != JSONNode::Type_Number || !std::isfinite(e.value.double_v))
				fail("Invalid glTF: " + memberPath(context, name) + " must be an array of " + num(n) + " numbers.");
			out[i] = e.value.double_v;
		}
		return true;
	}

	static std::string memberPath(const std::string& context, std::string_view name)
	{
		// An empty context stands for the top level of the document, whose members are shown
		// without a leading dot.
		return context.empty() ? std::string(name) : context + "." + std::string(name);
	}

	static std::string elementContext(std::string_view array_name, uint64_t index)
	{
		return std::string(array_name) + "[" + num(index) + "]";
	}

	static std::string primitiveContext(const PrimitiveInstance& inst)
	{
		return "meshes[" + num(inst.mesh_index) + "].primitives[" + num(inst.primitive_index) + "]";
	}

	//------------------------------------------------------------------------------------
	// Buffers
	//------------------------------------------------------------------------------------

	const BufferData& buffer(uint64_t index)
	{
		const JSONNode& b = topElement("buffers", index);
		const std::string context = elementContext("buffers", index);
		// Sized for all buffers on first use and not again, because callers hold references to
		// elements that a later resize would invalidate.
		if(buffers.size() < topArray("buffers").size())
			buffers.resize(topArray("buffers").size());
		BufferData& bd = buffers[(size_t)index];
		if(bd.loaded)
			return bd;

		const uint64_t byte_length = requiredIndex(b, "byteLength", context);
		const JSONNode* uri_node = member(b, "uri");
		if(!uri_node)
		{
			// Only the first buffer may stand for the binary chunk of a GLB file. In a plain glTF
			// file no chunk was set, so a buffer without a URI fails here.
			if(!have_glb_bin || index != 0)
				fail("Invalid glTF: " + context + " has no 'uri' and the file has no binary chunk for it.");
			bd.data = glb_bin;
			bd.size = glb_bin_size;
		}
		else
		{
			if(uri_node->type != JSONNode::Type_String)
				fail("Invalid glTF: " + context + ".uri must be a string.");
			const std::string& uri = uri_node->string_v;
			if(isDataURI(uri))
				decodeDataURI(uri, context, bd);
			else if(hasScheme(uri))
				throw GLTFLoaderExcep("Unsupported buffer URI scheme in '" + path + "'.");
			else
			{
				std::string rel;
				if(!percentDecode(uri, rel) || rel.empty())
					fail("Invalid glTF: " + context + ".uri is not a valid relative URI.");
				// Checked after decoding, so that "%2Fdata.bin" is caught like "/data.bin".
				if(rel[0] == '/' || rel[0] == '\\')
					fail("Invalid glTF: " + context + ".uri must be relative to the model file.");
				const std::string full = FileUtils::join(FileUtils::getDirectory(path), rel);
				try
				{
					// The reader keeps the mapping open because accessors point straight into it.
					// The unique_ptr keeps each file object in place while the vector grows.
					mapped.push_back(std::make_unique<MemMappedFile>(full));
				}
				catch(Veltra::Exception& e)
				{
					fail("Could not read " + context + ": " + e.what());
				}
				bd.data = (const uint8_t*)mapped.back()->fileData();
				bd.size = mapped.back()->fileSize();
			}
		}

		// More bytes than declared are fine: a buffer of 10 bytes may sit in a GLB chunk padded to
		// 12. Size is then cut to the declared length, so that no buffer view reaches into the
		// padding.
		if(byte_length > bd.size)
			fail("Invalid glTF: " + context + ".byteLength is " + num(byte_length) + " but only " + num(bd.size) + " bytes are present.");
		bd.size = byte_length;
		// Set last, so a buffer that failed half-way is never taken for a loaded one.
		bd.loaded = true;
		return bd;
	}

	void decodeDataURI(const std::string& uri, const std::string& context, BufferData& bd)
	{
		const size_t comma = uri.find(',');
		// The shortest form accepted is "data:;base64,", with its comma at index 12. The test for
		// 12 also keeps comma - 7 from going below zero.
		if(comma == std::string::npos || comma < 12 || StringUtils::toLowerCase(uri.substr(comma - 7, 7)) != ";base64")
			fail("Invalid glTF: " + context + ".uri is a data URI without base64 data; only base64 data URIs are supported.");
		const char* b64 = uri.data() + comma + 1;
		size_t len = uri.size() - comma - 1;
		// EVP_DecodeBlock takes an int length and works on groups of four characters.
		if(len > (size_t)INT_MAX || len % 4 != 0)
			fail("Invalid glTF: " + context + ".uri holds invalid base64 data.");
		std::vector<uint8_t> out(len / 4 * 3 + 1);
		const int n = len == 0 ? 0 : EVP_DecodeBlock(out.data(), (const unsigned char*)b64, (int)len);
		if(n < 0)
			fail("Invalid glTF: " + context + ".uri holds invalid base64 data.");
		// EVP_DecodeBlock counts the padding as zero bytes.
		size_t padding = 0;
		// Each group of four characters yields three bytes, padded or not. "QUI=" comes back as 3
		// bytes of which the last is filler, so one '=' reduces the size to 2.
		if(len >= 1 && b64[len - 1] == '=') padding++;
		if(len >= 2 && b64[len - 2] == '=') padding++;
		out.resize((size_t)n - std::min((size_t)n, padding));
		decoded.push_back(std::move(out));
		// The pointer is taken after the move. When decoded grows later the inner vectors are
		// moved and not copied, so their bytes stay where they are.
		bd.data = decoded.back().data();
		bd.size = decoded.back().size();
	}

	//------------------------------------------------------------------------------------
	// Accessors
	//------------------------------------------------------------------------------------

	AccessorView accessor(uint64_t index)
	{
		// Resolves an accessor through its buffer view to its buffer and proves once that every
		// element lies inside, which is why AccessorView can read without checks. It loads the
		// buffer if this is its first use.
		const JSONNode& a = topElement("accessors", index);
		const std::string context = elementContext("accessors", index);
		if(member(a, "sparse"))
			fail("Sparse accessors are not supported.");

		AccessorView v;
		v.count = requiredIndex(a, "count", context);
		// Clamped before the cast, since a value such as 4294972422 (2^32 + 5126) would otherwise
		// shrink to the valid code 5126.
		v.component_type = (int)std::min<uint64_t>(requiredIndex(a, "componentType", context), INT_MAX);
		const uint32_t comp_size = componentSize(v.component_type);
		if(comp_size == 0)
			fail("Invalid glTF: " + context + ".componentType " + num((uint64_t)v.component_type) + " is not a known component type.");
		const JSONNode* type = member(a, "type");
		if(!type || type->type != JSONNode::Type_String || numComponents(type->string_v) == 0)
			fail("Invalid glTF: " + context + ".type must be one of SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3, MAT4.");
		v.num_components = numComponents(type->string_v);
		const JSONNode* normalized = member(a, "normalized");
		v.normalized = normalized && normalized->type == JSONNode::Type_Boolean && normalized->value.bool_v;

		uint64_t view_index = 0;
		if(!optionalIndex(a, "bufferView", context, view_index))
			fail("Invalid glTF: " + context + " has no bufferView; accessors without data are not supported.");

		const JSONNode& bv = topElement("bufferViews", view_index);
		const std::string bv_context = elementContext("bufferViews", view_index);
		const BufferData& buf = buffer(requiredIndex(bv, "buffer", bv_context));
		const uint64_t bv_offset = indexWithDefault(bv, "byteOffset", bv_context, 0);
		const uint64_t bv_length = requiredIndex(bv, "byteLength", bv_context);
		// Written with a subtraction because offset + length could wrap; the first test makes sure
		// that the subtraction does not go below zero.
		if(bv_offset > buf.size || bv_length > buf.size - bv_offset)
			fail("Invalid glTF: " + bv_context + " (offset " + num(bv_offset) + ", length " + num(bv_length) +
				") lies outside its buffer of " + num(buf.size) + " bytes.");

		const uint64_t element_size = (uint64_t)comp_size * v.num_components;
		// Without a byteStride the elements are packed tightly, 12 bytes apart for a VEC3 of
		// floats. A larger stride means interleaved data.
		v.stride = indexWithDefault(bv, "byteStride", bv_context, element_size);
		// This also rules out a stride of 0, by which the range check below divides.
		if(v.stride < element_size)
			fail("Invalid glTF: " + bv_context + ".byteStride " + num(v.stride) + " is smaller than the " + num(element_size) +
				"-byte elements of " + context + ".");

		const uint64_t offset = indexWithDefault(a, "byteOffset", context, 0);
		// An empty accessor reads nothing, so its offset does not matter. Otherwise the last
		// element counts without its trailing gap: a view of 36 bytes with 12-byte elements and
		// stride 12 gives (36 - 0 - 12) / 12 = 2 as the largest count - 1, so 3 elements fit.
		if(v.count > 0)
		{
			// offset + stride * (count - 1) + element_size <= bv_length, without overflow.
			const bool fits = offset <= bv_length && element_size <= bv_length - offset &&
				v.count - 1 <= (bv_length - offset - element_size) / v.stride;
			if(!fits)
				fail("Invalid glTF: " + context + " (" + num(v.count) + " elements from offset " + num(offset) +
					") extends past the end of " + bv_context + " (" + num(bv_length) + " bytes).");
		}
		v.base = buf.data + bv_offset + offset;
		return v;
	}

	//------------------------------------------------------------------------------------
	// Scene walk
	//------------------------------------------------------------------------------------

	Matrix localTransform(const JSONNode& n, const std::string& context) const
	{
		Matrix m;
		// A matrix takes precedence; translation, rotation and scale are then not even looked at.
		if(numberArray(n, "matrix", context, 16, m.m))
			return m;

		// The defaults describe no movement, and each stays in place when its member is missing.
		double t[3] = { 0, 0, 0 }, r[4] = { 0, 0, 0, 1 }, s[3] = { 1, 1, 1 };
		numberArray(n, "translation", context, 3, t);
		numberArray(n, "rotation", context, 4, r);
		numberArray(n, "scale", context, 3, s);

		// glTF stores quaternions as x, y, z, w. The formula below yields a rotation for a
		// quaternion of unit length: (0, 0, 0.7071, 0.7071) turns column 0 into (0, 1, 0), a
		// quarter turn about z.
		const double x = r[0], y = r[1], z = r[2], w = r[3];
		const double rot[3][3] = {
			{ 1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w) },
			{ 2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w) },
			{ 2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y) }
		};
		m = Matrix::identity();
		// Scaling whole columns means that the scale acts first, then the rotation; the
		// translation in the last column comes on top of both.
		for(int col = 0; col < 3; ++col)
			for(int row = 0; row < 3; ++row)
				m.m[col * 4 + row] = rot[row][col] * s[col];
		m.m[12] = t[0];
		m.m[13] = t[1];
		m.m[14] = t[2];
		return m;
	}

	void addMeshInstances(uint64_t mesh_index, const Matrix& transform, std::vector<PrimitiveInstance>& out) const
	{
		const JSONNode& mesh_node = topElement("meshes", mesh_index);
		const std::string context = elementContext("meshes", mesh_index);
		const std::vector<uint32_t>& prims = arrayMember(mesh_node, "primitives", context);
		for(size_t i = 0; i < prims.size(); ++i)
		{
			const JSONNode& prim = node(prims[i]);
			const std::string prim_context = context + ".primitives[" + num(i) + "]";
			if(prim.type != JSONNode::Type_Object)
				fail("Invalid glTF: " + prim_context + " must be an object.");
			// Only triangle lists are read; points, lines, strips and fans are left out.
			if(indexWithDefault(prim, "mode", prim_context, 4) != 4)
				continue;
			// A primitive without an attributes object is an error, whereas one that merely lacks
			// POSITION is skipped, as it has nothing to draw. Because of this filter load and
			// addPrimitive can require POSITION.
			const JSONNode& attributes = objectMember(prim, "attributes", prim_context);
			if(!member(attributes, "POSITION"))
				continue;
			out.push_back(PrimitiveInstance{ mesh_index, i, prims[i], transform });
		}
	}

	std::vector<PrimitiveInstance> collectInstances() const
	{
		std::vector<PrimitiveInstance> instances;
		const std::vector<uint32_t>& scenes = topArray("scenes");
		// Without scenes the nodes are ignored: each mesh is taken once, with only the change of
		// the up axis.
		if(scenes.empty())
		{
			for(size_t i = 0; i < topArray("meshes").size(); ++i)
				addMeshInstances(i, Matrix::yUpToZUp(), instances);
			return instances;
		}

		const uint64_t scene_index = indexWithDefault(node(root), "scene", "", 0);
		const JSONNode& scene = topElement("scenes", scene_index);
		const size_t num_nodes = topArray("nodes").size();
		std::vector<bool> visited(num_nodes, false);

		// Depth-first walk with an explicit stack: hierarchies can be deep.
		struct Pending { uint64_t node_index; Matrix parent; };
		std::vector<Pending> stack;
		const std::vector<uint32_t>& roots = arrayMember(scene, "nodes", elementContext("scenes", scene_index));
		// Pushed in reverse so that the first root is popped first. The order of the file thus
		// carries over to vertices, triangles and the numbering of materials.
		for(size_t i = roots.size(); i-- > 0; )
		{
			const JSONNode& r = node(roots[i]);
			if(!isIndexValue(r))
				fail("Invalid glTF: " + elementContext("scenes", scene_index) + ".nodes must hold node indices.");
			// The axis change is the outermost parent, so it acts after all node transforms, which
			// stay in glTF's own axes.
			stack.push_back(Pending{ (uint64_t)r.value.double_v, Matrix::yUpToZUp() });
		}

		while(!stack.empty())
		{
			const Pending p = stack.back();
			stack.pop_back();
			// topElement checks the range of the index, so this has to come before visited is
			// accessed with it.
			const JSONNode& n = topElement("nodes", p.node_index);
			const std::string context = elementContext("nodes", p.node_index);
			// This also stops cycles, which would otherwise keep the walk going forever, and nodes
			// shared by two parents.
			if(visited[(size_t)p.node_index])
				fail("Invalid glTF: " + context + " is reached more than once from the scene; the node hierarchy must be a tree.");
			visited[(size_t)p.node_index] = true;

			const Matrix world = p.parent * localTransform(n, context);
			uint64_t mesh_index = 0;
			if(optionalIndex(n, "mesh", context, mesh_index))
				addMeshInstances(mesh_index, world, instances);

			const std::vector<uint32_t>& children = arrayMember(n, "children", context);
			for(size_t i = children.size(); i-- > 0; )
			{
				const JSONNode& c = node(children[i]);
				if(!isIndexValue(c))
					fail("Invalid glTF: " + context + ".children must hold node indices.");
				stack.push_back(Pending{ (uint64_t)c.value.double_v, world });
			}
		}
		return instances;
	}

	//------------------------------------------------------------------------------------
	// Geometry
	//------------------------------------------------------------------------------------

	uint32_t numTexCoordSets(const JSONNode& attributes) const
	{
		uint32_t n = 0;
		// Counting stops at the first gap: TEXCOORD_0 and TEXCOORD_2 without TEXCOORD_1 count as
		// one set.
		while(n < MAX_TEXCOORD_SETS && member(attributes, "TEXCOORD_" + num(n)))
			n++;
		return n;
	}

	AccessorView attribute(const JSONNode& attributes, const std::string& name, const std::string& context, uint64_t expected_count,
		std::initializer_list<uint32_t> allowed_components)
	{
		const AccessorView v = accessor(requiredIndex(attributes, name, context));
		bool ok = false;
		for(uint32_t c : allowed_components)
			ok = ok || v.num_components == c;
		if(!ok)
			fail("Invalid glTF: " + context + "." + name + " has the wrong accessor type.");
		// addPrimitive reads all attributes with the same vertex number, so a shorter accessor
		// would be read past its end.
		if(v.count != expected_count)
			fail("Invalid glTF: " + context + "." + name + " has " + num(v.count) + " elements but POSITION has " + num(expected_count) + ".");
		return v;
	}

	void addPrimitive(const PrimitiveInstance& inst, bool all_normals, uint32_t num_uv_sets, bool any_colours)
	{
		const JSONNode& prim = node(inst.primitive_node);
		const std::string context = primitiveContext(inst);
		const JSONNode& attributes = objectMember(prim, "attributes", context);
		const std::string attr_context = context + ".attributes";

		const AccessorView pos = accessor(requiredIndex(attributes, "POSITION", attr_context));
		// The accessors of the vertex attributes are fetched and checked before the first vertex
		// is added; the loop below can then read without further tests.
		if(pos.num_components != 3)
			fail("Invalid glTF: " + attr_context + ".POSITION must be a VEC3 accessor.");
		const uint64_t count = pos.count;

		AccessorView normal;
		// If a single primitive lacks normals, none are stored for the whole mesh; otherwise
		// vertices and normals would no longer match one to one.
		if(all_normals)
			normal = attribute(attributes, "NORMAL", attr_context, count, { 3 });
		const uint32_t prim_uv_sets = numTexCoordSets(attributes);
		std::vector<AccessorView> uvs;
		for(uint32_t s = 0; s < prim_uv_sets; ++s)
			uvs.push_back(attribute(attributes, "TEXCOORD_" + num(s), attr_context, count, { 2 }));
		const bool has_colour = member(attributes, "COLOR_0") != nullptr;
		AccessorView colour;
		if(has_colour)
			colour = attribute(attributes, "COLOR_0", attr_context, count, { 3, 4 });

		// Normals go through the inverse transpose; its scale does not matter because the mesh
		// normalises them, so the cofactor matrix with the determinant's sign is used.
		const Matrix& m = inst.transform;
		const double det = m.det3();
		double nm[3][3];
		for(int r = 0; r < 3; ++r)
			for(int c = 0; c < 3; ++c)
			{
				// Taking the next two rows and columns cyclically gives the cofactor its sign
				// without a separate factor of -1. A scale of (2, 1, 1) yields the diagonal (1, 2,
				// 2), which has the direction of (1/2, 1, 1), the true inverse.
				const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
				const double cof = m.at(r1, c1) * m.at(r2, c2) - m.at(r1, c2) * m.at(r2, c1);
				nm[r][c] = det < 0 ? -cof : cof;
			}

		// Indices in the file count from 0 within each primitive; base shifts them to where its
		// vertices start in the shared arrays.
		const uint32_t base = (uint32_t)mesh.vert_positions.size();
		Veltra::Vector<Mesh::Vec2f> uv_pairs;
		for(uint64_t i = 0; i < count; ++i)
		{
			const double x = pos.component(i, 0), y = pos.component(i, 1), z = pos.component(i, 2);
			// The unit scale is applied after the complete transform, so distances between nodes
			// are scaled together with the shapes.
			const Mesh::Vec3f p{
				(float)((m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 2) * z + m.at(0, 3)) * scale),
				(float)((m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 2) * z + m.at(1, 3)) * scale),
				(float)((m.at(2, 0) * x + m.at(2, 1) * y + m.at(2, 2) * z + m.at(2, 3)) * scale) };
			if(all_normals)
			{
				const double nx = normal.component(i, 0), ny = normal.component(i, 1), nz = normal.component(i, 2);
				mesh.addVertex(p, Mesh::Vec3f{
					(float)(nm[0][0] * nx + nm[0][1] * ny + nm[0][2] * nz),
					(float)(nm[1][0] * nx + nm[1][1] * ny + nm[1][2] * nz),
					(float)(nm[2][0] * nx + nm[2][1] * ny + nm[2][2] * nz) });
			}
			else
				mesh.vert_positions.push_back(p);

			if(num_uv_sets > 0)
			{
				uv_pairs.clear();
				// Texel rows count from the top of the image.
				for(const AccessorView& uv : uvs)
					uv_pairs.push_back(Mesh::Vec2f{ (float)uv.component(i, 0), (float)(1.0 - uv.component(i, 1)) });
				mesh.addUVs(uv_pairs);
			}

			if(any_colours)
			{
				// A primitive without colours gets white, so that vert_colours keeps one entry per
				// vertex. A fourth component, if there is one, is dropped.
				if(has_colour)
					mesh.vert_colours.push_back(Mesh::Vec3f{ (float)colour.component(i, 0), (float)colour.component(i, 1), (float)colour.component(i, 2) });
				else
					mesh.vert_colours.push_back(Mesh::Vec3f{ 1.f, 1.f, 1.f });
			}
		}

		uint64_t material = 0;
		// -1 selects the default material. An index that is out of range is refused in
		// materialIndex by topElement.
		const uint32_t mat_index = materialIndex(optionalIndex(prim, "material", context, material) ? (int64_t)std::min<uint64_t>(material, INT64_MAX) : -1);

		// A mirroring transform turns the faces inside out; swap two corners to keep them facing out.
		const bool flip = det < 0;
		auto addTri = [&](uint32_t a, uint32_t b, uint32_t c)
		{
			// Compared before base is added; afterwards a bad index could silently hit a vertex of
			// another primitive.
			if(a >= count || b >= count || c >= count)
				fail("Invalid glTF: " + context + " has the vertex index " + num(std::max(a, std::max(b, c))) +
					" but only " + num(count) + " vertices.");
			uint32_t v[3] = { base + a, base + b, base + c };
			if(flip)
				std::swap(v[1], v[2]);
			// With no UV sets there are no UV entries to refer to, so zeros are passed in place of
			// the vertex indices.
			const uint32_t zero[3] = { 0, 0, 0 };
			mesh.addTriangle(v, num_uv_sets > 0 ? v : zero, mat_index);
		};

		uint64_t indices_index = 0;
		if(optionalIndex(prim, "indices", context, indices_index))
		{
			const AccessorView idx = accessor(indices_index);
			// These are exactly the types that AccessorView::index can read.
			if(idx.num_components != 1 || !(idx.component_type == COMPONENT_UBYTE || idx.component_type == COMPONENT_USHORT || idx.component_type == COMPONENT_UINT))
				fail("Invalid glTF: " + context + ".indices must be a SCALAR accessor of unsigned bytes, shorts or ints.");
			if(idx.count % 3 != 0)
				fail("Invalid glTF: " + context + " has " + num(idx.count) + " indices, not a multiple of 3.");
			for(uint64_t t = 0; t < idx.count; t += 3)
				addTri(idx.index(t), idx.index(t + 1), idx.index(t + 2));
		}
		else
		{
			if(count % 3 != 0)
				fail("Invalid glTF: " + context + " has " + num(count) + " vertices and no indices; not a multiple of 3.");
			for(uint64_t t = 0; t < count; t += 3)
				addTri((uint32_t)t, (uint32_t)t + 1, (uint32_t)t + 2);
		}
	}

	//------------------------------------------------------------------------------------
	// Materials
	//------------------------------------------------------------------------------------

	// The mesh's index of glTF material i (-1: none), adding it on first use.
	uint32_t materialIndex(int64_t i)
	{
		ImportedModelMaterial mat;
		if(i < 0)
			mat.name = "default";
		else
		{
			const JSONNode& m = topElement("materials", (uint64_t)i);
			const std::string context = elementContext("materials", (uint64_t)i);
			const JSONNode* name = member(m, "name");
			// An unnamed material gets a name from its number, such as "material_3", because the
			// name is the key of the lookup below.
			mat.name = (name && name->type == JSONNode::Type_String && !name->string_v.empty()) ? name->string_v : "material_" + num((uint64_t)i);

			const JSONNode* pbr = member(m, "pbrMetallicRoughness");
			if(pbr && pbr->type == JSONNode::Type_Object)
			{
				double c[4];
				if(numberArray(*pbr, "baseColorFactor", context + ".pbrMetallicRoughness", 4, c))
				{
					mat.has_base_colour = true;
					for(int k = 0; k < 4; ++k)
						mat.base_colour[k] = (float)c[k];
				}
				const JSONNode* tex = member(*pbr, "baseColorTexture");
				uint64_t tex_index = 0;
				if(tex && optionalIndex(*tex, "index", context + ".pbrMetallicRoughness.baseColorTexture", tex_index))
					mat.base_colour_texture_path = texturePath(tex_index);
			}
		}

		// Materials are told apart by name alone, so two of the same name share one entry, with
		// the colour and texture of the first. The mesh's names and materials_out grow together,
		// so position k means the same material in both if both started empty.
		for(size_t k = 0; k < mesh.used_materials.size(); ++k)
			if(mesh.used_materials[k] == Veltra::String(mat.name))
				return (uint32_t)k;
		mesh.addMaterialUsed(mat.name);
		materials_out.push_back(mat);
		return (uint32_t)(mesh.used_materials.size() - 1);
	}

	// The file path of a texture's image; empty for images inside the file or behind a URI
	// scheme (nothing is fetched).
	std::string texturePath(uint64_t texture_index) const
	{
		// Only builds the path; whether the image exists is not checked. Data URIs need no test of
		// their own, since hasScheme already recognises "data:".
		const JSONNode& tex = topElement("textures", texture_index);
		uint64_t source = 0;
		if(!optionalIndex(tex, "source", elementContext("textures", texture_index), source))
			return std::string();
		const JSONNode& image = topElement("images", source);
		const JSONNode* uri = member(image, "uri");
		if(!uri || uri->type != JSONNode::Type_String || hasScheme(uri->string_v))
			return std::string();
		std::string rel;
		if(!percentDecode(uri->string_v, rel) || rel.empty())
			return std::string();
		return FileUtils::join(FileUtils::getDirectory(path), rel);
	}

	// A reference, so the string given to the constructor has to outlive the reader.
	const std::string& path;
	float scale;
	Mesh& mesh;
	std::vector<ImportedModelMaterial>& materials_out;

	// Owns the nodes that the many JSONNode references point to. They stay valid because parseJSON
	// is called once, before any lookup.
	JSONParser parser;
	uint32_t root;

	// Kept apart from the pointer and size so that an empty binary chunk still counts as present.
	bool have_glb_bin = false;
	const uint8_t* glb_bin = nullptr;
	uint64_t glb_bin_size = 0;

	std::vector<BufferData> buffers;
	std::vector<std::unique_ptr<MemMappedFile>> mapped;
	std::vector<std::vector<uint8_t>> decoded;
};



} // namespace


void loadGLTFFile(const std::string& path, Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out)
{
	ModelLoaderUtils::runLoader<GLTFLoaderExcep>(path, [&]()
	{
		// The file is declared before the reader and is therefore closed after it.
		MemMappedFile file(path);
		GLTFReader reader(path, scale, mesh, materials_out);
		reader.parseJSON((const char*)file.fileData(), file.fileSize());
		reader.load();
	});
}


namespace
{

// Both pointers lead into the bytes of the mapped file and are valid only while it stays open.
struct GLBChunks
{
	const char* json = nullptr;
	uint64_t json_length = 0;
	const uint8_t* bin = nullptr; // null without a BIN chunk
	uint64_t bin_length = 0;
};

// The JSON and BIN chunks of a GLB file's bytes; throws GLTFLoaderExcep for a malformed container.
GLBChunks readGLBChunks(const uint8_t* data, uint64_t size, const std::string& path)
{
	if(size < 12)
		throw GLTFLoaderExcep("Invalid GLB file: shorter than the 12-byte header." + inFile(path));
	if(readU32LE(data) != GLB_MAGIC)
		throw GLTFLoaderExcep("Invalid GLB file: wrong magic number." + atOffset(path, 0));
	const uint32_t version = readU32LE(data + 4);
	if(version != 2)
		throw GLTFLoaderExcep("Invalid GLB file: unsupported version " + num(version) + "." + atOffset(path, 4));
	const uint64_t length = readU32LE(data + 8);
	// From here on the declared length is the limit, not the size of the file, so bytes after it
	// are ignored.
	if(length > size)
		throw GLTFLoaderExcep("Invalid GLB file: the header gives a length of " + num(length) + " bytes but the file has " + num(size) + "." + atOffset(path, 8));

	// Chunks: a 4-byte length, a 4-byte type, then the data; each must lie inside the length.
	auto readChunk = [&](uint64_t offset, uint32_t& type, uint64_t& chunk_length) -> bool
	{
		// The sum is 64-bit while the lengths in the file are 32-bit, so it cannot wrap. It also
		// makes sure that the subtraction in the next check stays at zero or above.
		if(offset + 8 > length)
			return false;
		chunk_length = readU32LE(data + offset);
		type = readU32LE(data + offset + 4);
		if(chunk_length > length - offset - 8)
			throw GLTFLoaderExcep("Invalid GLB file: a chunk of " + num(chunk_length) + " bytes extends past the end of the file." + atOffset(path, offset));
		return true;
	};

	GLBChunks chunks;
	uint32_t type = 0;
	if(!readChunk(12, type, chunks.json_length))
		throw GLTFLoaderExcep("Invalid GLB file: no JSON chunk." + atOffset(path, 12));
	if(type != GLB_CHUNK_JSON)
		throw GLTFLoaderExcep("Invalid GLB file: the first chunk is not a JSON chunk." + atOffset(path, 16));
	// 12 bytes of file header and 8 of chunk header come before the JSON text.
	chunks.json = (const char*)data + 20;

	const uint64_t bin_offset = 20 + chunks.json_length;
	uint64_t bin_length = 0;
	// Only the chunk right after the JSON is considered. With 100 bytes of JSON its header is at
	// 120 and its data at 128. A missing chunk or one of another type is no error and leaves bin
	// null.
	if(readChunk(bin_offset, type, bin_length) && type == GLB_CHUNK_BIN)
	{
		chunks.bin = data + bin_offset + 8;
		chunks.bin_length = bin_length;
	}
	return chunks;
}

} // namespace


void loadGLBFile(const std::string& path, Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out)
{
	ModelLoaderUtils::runLoader<GLTFLoaderExcep>(path, [&]()
	{
		MemMappedFile file(path);
		const GLBChunks chunks = readGLBChunks((const uint8_t*)file.fileData(), file.fileSize(), path);
		GLTFReader reader(path, scale, mesh, materials_out);
		// Without a BIN chunk nothing is set, and the load fails only if the first buffer names no
		// URI and is really used.
		if(chunks.bin)
			reader.setGLBBinChunk(chunks.bin, chunks.bin_length);
		reader.parseJSON(chunks.json, chunks.json_length);
		reader.load();
	});
}


std::vector<std::string> listGLTFFileReferences(const std::string& path, bool binary)
{
	std::vector<std::string> refs;
	ModelLoaderUtils::runLoader<GLTFLoaderExcep>(path, [&]()
	{
		MemMappedFile file(path);
		// The reader needs a mesh and a material list to refer to, but both stay empty, because
		// load is not called.
		Mesh unused_mesh;
		std::vector<ImportedModelMaterial> unused_materials;
		GLTFReader reader(path, 1.f, unused_mesh, unused_materials);
		if(binary)
		{
			// The binary chunk is not passed on, since listing file names reads no buffer data.
			const GLBChunks chunks = readGLBChunks((const uint8_t*)file.fileData(), file.fileSize(), path);
			reader.parseJSON(chunks.json, chunks.json_length);
		}
		else
			reader.parseJSON((const char*)file.fileData(), file.fileSize());
		refs = reader.fileReferences();
	});
	return refs;
}
