#include "scene_io/models/PLYLoader.h"

#include "scene_io/models/ModelLoaderUtils.h"
#include "sdk/Mesh.h"
#include "sdk/VeltraException.h"
#include "core/MemMappedFile.h"
#include "core/ParallelFor.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

using Veltra::Mesh;
using namespace ModelLoaderUtils;

namespace
{

const uint32_t MAX_FACE_CORNERS = 1024;

enum Format { Format_ASCII, Format_LittleEndian, Format_BigEndian };

enum PropType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

uint32_t typeSize(PropType t)
{
	switch(t)
	{
	case Int8: case UInt8: return 1;
	case Int16: case UInt16: return 2;
	case Int32: case UInt32: case Float32: return 4;
	case Float64: return 8;
	}
	return 1;
}

bool isIntegerType(PropType t) { return t != Float32 && t != Float64; }

bool parseType(std::string_view s, PropType& t)
{
	static const struct { const char* name; PropType type; } names[] = {
		{ "char", Int8 }, { "int8", Int8 }, { "uchar", UInt8 }, { "uint8", UInt8 },
		{ "short", Int16 }, { "int16", Int16 }, { "ushort", UInt16 }, { "uint16", UInt16 },
		{ "int", Int32 }, { "int32", Int32 }, { "uint", UInt32 }, { "uint32", UInt32 },
		{ "float", Float32 }, { "float32", Float32 }, { "double", Float64 }, { "float64", Float64 }
	};
	for(const auto& n : names)
		if(s == n.name)
		{
			t = n.type;
			return true;
		}
	return false;
}

struct Property
{
	std::string name;
	bool is_list = false;
	PropType count_type = UInt8; // lists only
	PropType type = Float32; // the value, or each list item
};

struct Element
{
	std::string name;
	uint64_t count = 0;
	std::vector<Property> props;

	int findScalar(std::string_view prop_name) const
	{
		for(size_t i = 0; i < props.size(); ++i)
			if(!props[i].is_list && props[i].name == prop_name)
				return (int)i;
		return -1;
	}

	uint64_t minRecordSize() const
	{
		uint64_t s = 0;
		for(const Property& p : props)
			s += typeSize(p.is_list ? p.count_type : p.type);
		return s;
	}
};

std::string num(uint64_t x) { return StringUtils::toString(x); }

std::vector<std::string_view> splitWords(std::string_view line)
{
	std::vector<std::string_view> words;
	size_t i = 0;
	while(i < line.size())
	{
		while(i < line.size() && (line[i] == ' ' || line[i] == '\t'))
			i++;
		const size_t start = i;
		while(i < line.size() && line[i] != ' ' && line[i] != '\t')
			i++;
		if(i > start)
			words.push_back(line.substr(start, i - start));
	}
	return words;
}


// A binary scalar of type t at p, as ValueReader::read gives it.
inline double binaryValue(const uint8_t* p, PropType t, bool le)
{
	switch(t)
	{
	case Int8: return (double)(int8_t)p[0];
	case UInt8: return (double)p[0];
	case Int16: return (double)(int16_t)(le ? readU16LE(p) : readU16BE(p));
	case UInt16: return (double)(le ? readU16LE(p) : readU16BE(p));
	case Int32: return (double)(int32_t)(le ? readU32LE(p) : readU32BE(p));
	case UInt32: return (double)(le ? readU32LE(p) : readU32BE(p));
	case Float32: return (double)bitsToFloat(le ? readU32LE(p) : readU32BE(p));
	case Float64: return bitsToDouble(le ? readU64LE(p) : readU64BE(p));
	}
	return 0;
}


// Reads property values one at a time, from binary records or ASCII words.
class ValueReader
{
public:
	ValueReader(const uint8_t* data_, uint64_t size_, uint64_t pos_, uint64_t line_, Format format_, const std::string& path_)
		: data(data_), size(size_), pos(pos_), line(line_), format(format_), path(path_), record(0) {}

	void beginRecord(const Element& e, uint64_t k) { element = &e; record = k; }

	double read(PropType t)
	{
		if(format == Format_ASCII)
			return readASCII(t);

		const uint32_t n = typeSize(t);
		if(n > size - pos)
			truncated();
		const uint8_t* p = data + pos;
		pos += n;
		return binaryValue(p, t, format == Format_LittleEndian);
	}

	// The item count of a list: a non-negative integer.
	uint64_t readListCount(PropType t)
	{
		const double c = read(t);
		if(!(c >= 0) || c != std::floor(c))
			fail("invalid list length " + StringUtils::doubleToString(c));
		return (uint64_t)c;
	}

	void skipList(const Property& p)
	{
		const uint64_t n = readListCount(p.count_type);
		if(format == Format_ASCII)
		{
			for(uint64_t i = 0; i < n; ++i)
				read(p.type);
		}
		else
		{
			if(n > (size - pos) / typeSize(p.type))
				truncated();
			pos += n * typeSize(p.type);
		}
	}

	// Skips count records of a list-free element at once (binary only).
	void skipFixedRecords(const Element& e)
	{
		const uint64_t rec = e.minRecordSize();
		if(rec != 0 && e.count > (size - pos) / rec)
		{
			record = (size - pos) / rec;
			element = &e;
			truncated();
		}
		pos += e.count * rec;
	}

	uint64_t remaining() const { return size - pos; }
	uint64_t position() const { return pos; }
	void seek(uint64_t p) { pos = p; }

	[[noreturn]] void truncated() const
	{
		throw PLYLoaderExcep("PLY file truncated in element '" + element->name + "' (record " + num(record) + ")." + where());
	}

	[[noreturn]] void fail(const std::string& what) const
	{
		throw PLYLoaderExcep("Invalid PLY data in element '" + element->name + "' (record " + num(record) + "): " + what + "." + where());
	}

	std::string where() const
	{
		return format == Format_ASCII ? atLine(path, line) : atOffset(path, pos);
	}

private:
	double readASCII(PropType t)
	{
		while(pos < size && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n' || data[pos] == '\r'))
		{
			if(data[pos] == '\n')
				line++;
			pos++;
		}
		const uint64_t start = pos;
		while(pos < size && !(data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n' || data[pos] == '\r'))
			pos++;
		if(pos == start)
			truncated();

		Parser p((const char*)data + start, pos - start);
		double x = 0;
		if(!p.parseDouble(x) || p.notEOF())
		{
			const std::string_view w((const char*)data + start, (size_t)std::min<uint64_t>(pos - start, 40));
			fail("'" + std::string(w) + "' is not a number");
		}
		if(isIntegerType(t) && x != std::floor(x))
			fail("expected an integer but found " + StringUtils::doubleToString(x));
		return x;
	}

	const uint8_t* data;
	uint64_t size;
	uint64_t pos;
	uint64_t line;
	Format format;
	const std::string& path;
	const Element* element = nullptr;
	uint64_t record;
};


struct Header
{
	Format format = Format_ASCII;
	std::vector<Element> elements;
	uint64_t data_offset = 0;
	uint64_t data_line = 1; // line of the first data byte (ASCII)
};


Header readHeader(const uint8_t* data, uint64_t size, const std::string& path)
{
	Header h;
	uint64_t pos = 0;
	uint64_t line = 0;
	bool have_format = false;

	auto bad = [&](const std::string& what) -> PLYLoaderExcep
	{
		return PLYLoaderExcep("Invalid PLY header: " + what + atLine(path, line));
	};

	while(true)
	{
		if(pos >= size)
		{
			line++;
			throw bad("missing 'end_header'.");
		}
		const uint64_t start = pos;
		while(pos < size && data[pos] != '\n' && data[pos] != '\r')
			pos++;
		std::string_view text((const char*)data + start, (size_t)(pos - start));
		if(pos < size && data[pos] == '\r')
			pos++;
		if(pos < size && data[pos] == '\n')
			pos++;
		line++;

		const std::vector<std::string_view> w = splitWords(text);
		if(line == 1)
		{
			if(w.size() != 1 || w[0] != "ply")
				throw bad("the file does not start with 'ply'.");
			continue;
		}
		if(w.empty() || w[0] == "comment" || w[0] == "obj_info")
			continue;

		if(w[0] == "format")
		{
			if(w.size() != 3)
				throw bad("expected 'format <type> 1.0'.");
			if(w[1] == "ascii")
				h.format = Format_ASCII;
			else if(w[1] == "binary_little_endian")
				h.format = Format_LittleEndian;
			else if(w[1] == "binary_big_endian")
				h.format = Format_BigEndian;
			else
				throw bad("unknown format '" + std::string(w[1]) + "'.");
			if(w[2] != "1.0")
				throw bad("unsupported version '" + std::string(w[2]) + "'.");
			have_format = true;
		}
		else if(w[0] == "element")
		{
			if(w.size() != 3)
				throw bad("expected 'element <name> <count>'.");
			Element e;
			e.name = std::string(w[1]);
			uint64_t count = 0;
			for(char c : w[2])
			{
				if(c < '0' || c > '9' || count > (UINT64_MAX - 9) / 10)
					throw bad("invalid count '" + std::string(w[2]) + "' of element '" + e.name + "'.");
				count = count * 10 + (uint64_t)(c - '0');
			}
			e.count = count;
			for(const Element& other : h.elements)
				if(other.name == e.name)
					throw bad("element '" + e.name + "' is declared twice.");
			h.elements.push_back(e);
		}
		else if(w[0] == "property")
		{
			if(h.elements.empty())
				throw bad("property before any element.");
			Property prop;
			if(w.size() == 5 && w[1] == "list")
			{
				prop.is_list = true;
				if(!parseType(w[2], prop.count_type) || !isIntegerType(prop.count_type))
					throw bad("invalid list count type '" + std::string(w[2]) + "'.");
				if(!parseType(w[3], prop.type))
					throw bad("unknown property type '" + std::string(w[3]) + "'.");
				prop.name = std::string(w[4]);
			}
			else if(w.size() == 3 && w[1] != "list")
			{
				if(!parseType(w[1], prop.type))
					throw bad("unknown property type '" + std::string(w[1]) + "'.");
				prop.name = std::string(w[2]);
			}
			else
				throw bad("expected 'property <type> <name>' or 'property list <count type> <type> <name>'.");
			h.elements.back().props.push_back(prop);
		}
		else if(w[0] == "end_header")
		{
			if(w.size() != 1)
				throw bad("unexpected text after 'end_header'.");
			break;
		}
		else
			throw bad("unknown keyword '" + std::string(w[0].substr(0, 40)) + "'.");
	}

	if(!have_format)
		throw bad("missing 'format' line.");
	h.data_offset = pos;
	h.data_line = line + 1;
	return h;
}


struct VertexLayout
{
	int x = -1, y = -1, z = -1;
	int nx = -1, ny = -1, nz = -1;
	int u = -1, v = -1;
};


VertexLayout vertexLayout(const Element& e, const std::string& path)
{
	VertexLayout l;
	l.x = e.findScalar("x");
	l.y = e.findScalar("y");
	l.z = e.findScalar("z");
	if(l.x < 0 || l.y < 0 || l.z < 0)
		throw PLYLoaderExcep("Invalid PLY header: element 'vertex' needs the properties x, y and z." + inFile(path));

	l.nx = e.findScalar("nx");
	l.ny = e.findScalar("ny");
	l.nz = e.findScalar("nz");
	if(!(l.nx >= 0 && l.ny >= 0 && l.nz >= 0))
		l.nx = l.ny = l.nz = -1;

	static const char* uv_names[][2] = { { "u", "v" }, { "s", "t" }, { "texture_u", "texture_v" } };
	for(const auto& names : uv_names)
	{
		const int u = e.findScalar(names[0]), v = e.findScalar(names[1]);
		if(u >= 0 && v >= 0)
		{
			l.u = u;
			l.v = v;
			break;
		}
	}
	return l;
}


int findFaceIndexList(const Element& e)
{
	for(size_t i = 0; i < e.props.size(); ++i)
		if(e.props[i].is_list && (e.props[i].name == "vertex_indices" || e.props[i].name == "vertex_index"))
			return (int)i;
	return -1;
}


// The bulk reads work in chunks of this many records, on the task manager's threads when there
// is one; f(chunk, first record, end record).
const uint64_t CHUNK_RECORDS = 1 << 15;

uint64_t numChunks(uint64_t n) { return (n + CHUNK_RECORDS - 1) / CHUNK_RECORDS; }

template <class F>
void forRecordChunks(Veltra::TaskManager* task_manager, uint64_t n, const F& f)
{
	const uint64_t num_chunks = numChunks(n);
	const auto run = [&](size_t begin, size_t end) {
		for(size_t c = begin; c < end; ++c)
			f(c, c * CHUNK_RECORDS, std::min(n, (c + 1) * CHUNK_RECORDS));
	};
	if(task_manager && num_chunks > 1)
		Veltra::parallelForChunks(*task_manager, (size_t)num_chunks, run);
	else
		run(0, (size_t)num_chunks);
}


// A binary float property at p as a float: a float32 straight (AllFloat32: every property read
// is one, no test), any other type through double as read gives it.
template <bool LE, bool AllFloat32>
inline float binaryFloat(const uint8_t* p, PropType t)
{
	if(AllFloat32 || t == Float32)
		return bitsToFloat(LE ? readU32LE(p) : readU32BE(p));
	return (float)binaryValue(p, t, LE);
}


struct VertexFields
{
	uint32_t offset[8]; // x, y, z, nx, ny, nz, u, v: byte offsets within the record
	PropType type[8];
	uint64_t record_size;
};


// Positions (times scale) and UVs of vertex records [begin, end) into pos and uv (when not null).
template <bool LE, bool AllFloat32>
void convertVertices(const uint8_t* records, const VertexFields& f, uint64_t begin, uint64_t end, float scale, Mesh::Vec3f* pos,
	Mesh::Vec2f* uv)
{
	for(uint64_t k = begin; k < end; ++k)
	{
		const uint8_t* r = records + k * f.record_size;
		const auto at = [&](int i) { return binaryFloat<LE, AllFloat32>(r + f.offset[i], f.type[i]); };
		pos[k] = Mesh::Vec3f{ at(0) * scale, at(1) * scale, at(2) * scale };
		if(uv)
			uv[k] = Mesh::Vec2f{ at(6), at(7) };
	}
}


// The vertex records of a binary element without lists, read in place: the byte offset of each
// property within the fixed-size record, the values converted as the record-by-record reader
// converts them. Without normals the records are converted in chunks, on the task manager's
// threads when there is one.
void readBinaryVertices(const uint8_t* records, const Element& e, const VertexLayout& layout, bool le, float scale, Mesh& mesh,
	Veltra::TaskManager* task_manager)
{
	std::vector<uint32_t> offsets(e.props.size());
	uint32_t rec = 0;
	for(size_t i = 0; i < e.props.size(); ++i)
	{
		offsets[i] = rec;
		rec += typeSize(e.props[i].type);
	}
	const bool normals = layout.nx >= 0;
	const bool uvs = layout.u >= 0;
	if(normals)
	{
		const auto at = [&](const uint8_t* r, int prop) { return (float)binaryValue(r + offsets[(size_t)prop], e.props[(size_t)prop].type, le); };
		for(uint64_t k = 0; k < e.count; ++k)
		{
			const uint8_t* r = records + k * rec;
			mesh.addVertex(Mesh::Vec3f{ at(r, layout.x) * scale, at(r, layout.y) * scale, at(r, layout.z) * scale },
				Mesh::Vec3f{ at(r, layout.nx), at(r, layout.ny), at(r, layout.nz) }); // normalised, as the others are
			if(uvs)
				mesh.uv_pairs.push_back(Mesh::Vec2f{ at(r, layout.u), at(r, layout.v) });
		}
		return;
	}

	VertexFields f;
	f.record_size = rec;
	const int fields[8] = { layout.x, layout.y, layout.z, -1, -1, -1, layout.u, layout.v };
	bool all_float = true;
	for(int i = 0; i < 8; ++i)
	{
		f.offset[i] = fields[i] >= 0 ? offsets[(size_t)fields[i]] : 0;
		f.type[i] = fields[i] >= 0 ? e.props[(size_t)fields[i]].type : Float32;
		all_float = all_float && f.type[i] == Float32;
	}

	// Every new element is written below.
	const size_t first = mesh.vert_positions.size();
	mesh.vert_positions.resizeUninitialised(first + (size_t)e.count);
	Mesh::Vec3f* pos = mesh.vert_positions.data() + first;
	Mesh::Vec2f* uv = nullptr;
	if(uvs)
	{
		mesh.uv_pairs.resizeUninitialised(mesh.uv_pairs.size() + (size_t)e.count);
		uv = mesh.uv_pairs.data() + mesh.uv_pairs.size() - (size_t)e.count;
	}
	const auto convert = le ? (all_float ? convertVertices<true, true> : convertVertices<true, false>)
		: (all_float ? convertVertices<false, true> : convertVertices<false, false>);
	forRecordChunks(task_manager, e.count, [&](size_t, uint64_t begin, uint64_t end) { convert(records, f, begin, end, scale, pos, uv); });
}


// The leading all-triangle records of a binary face element whose only property is its index
// list (a CountType count, 4-byte IndexType indices), converted straight into mesh.triangles
// as the face loop below would add them: the indices offset by base, the UV indices the vertex
// indices (uvs_per_vertex) or 0, degenerate triangles dropped. Every record is checked as it
// is read, in chunks of fixed-size records (on the task manager's threads when there is one):
// the read ends at the first record that is not a triangle of vertices [0, num_vertices), for
// the general reader to go on from there. Returns the number of records taken.
template <PropType CountType, PropType IndexType, bool LE>
uint64_t readBinaryTriangles(const uint8_t* records, uint64_t num_bytes, uint64_t count, uint64_t num_vertices, uint32_t base,
	bool uvs_per_vertex, Mesh& mesh, Veltra::TaskManager* task_manager)
{
	static_assert(IndexType == Int32 || IndexType == UInt32);
	constexpr uint64_t count_size = CountType == UInt8 ? 1 : 4;
	constexpr uint64_t stride = count_size + 12;
	const uint64_t n = std::min(count, num_bytes / stride);
	if(n == 0)
		return 0;
	// A negative int32 index, taken as unsigned, is 2^31 or more.
	const uint64_t limit = IndexType == Int32 ? std::min<uint64_t>(num_vertices, (uint64_t)INT32_MAX + 1) : num_vertices;

	const size_t first = mesh.triangles.size();
	mesh.triangles.resizeUninitialised(first + (size_t)n); // written or cut off below
	Veltra::Triangle* const out = mesh.triangles.data() + first;
	const Mesh::Vec3f* const positions = mesh.vert_positions.data();
	const uint64_t num_chunks = numChunks(n);
	std::vector<uint64_t> stop(num_chunks);
	std::vector<size_t> kept(num_chunks);
	forRecordChunks(task_manager, n, [&](size_t c, uint64_t begin, uint64_t end) {
		// A chunk's triangles go from its first record's slot on: never past its last one.
		Veltra::Triangle* t = out + begin;
		uint64_t k = begin;
		for(const uint8_t* r = records + begin * stride; k < end; ++k, r += stride)
		{
			const uint32_t corners = CountType == UInt8 ? r[0] : (LE ? readU32LE(r) : readU32BE(r));
			const uint32_t i0 = LE ? readU32LE(r + count_size) : readU32BE(r + count_size);
			const uint32_t i1 = LE ? readU32LE(r + count_size + 4) : readU32BE(r + count_size + 4);
			const uint32_t i2 = LE ? readU32LE(r + count_size + 8) : readU32BE(r + count_size + 8);
			if(corners != 3 || !(i0 < limit && i1 < limit && i2 < limit))
				break;
			const uint32_t v0 = base + i0, v1 = base + i1, v2 = base + i2;
			if(!Mesh::triangleHasArea(positions[v0], positions[v1], positions[v2]))
				continue;
			t->vertex_indices[0] = v0;
			t->vertex_indices[1] = v1;
			t->vertex_indices[2] = v2;
			t->uv_indices[0] = uvs_per_vertex ? v0 : 0;
			t->uv_indices[1] = uvs_per_vertex ? v1 : 0;
			t->uv_indices[2] = uvs_per_vertex ? v2 : 0;
			t->material_index = 0;
			++t;
		}
		stop[c] = k;
		kept[c] = (size_t)(t - (out + begin));
	});

	// The chunks' triangles closed up, up to the first chunk that stopped early.
	uint64_t used_chunks = 0;
	while(used_chunks + 1 < num_chunks && stop[used_chunks] == (used_chunks + 1) * CHUNK_RECORDS)
		++used_chunks;
	const uint64_t taken = stop[used_chunks];
	mesh.triangles.resize(first + Veltra::closeUpChunks(out, (size_t)used_chunks + 1, [](size_t c) { return c * CHUNK_RECORDS; }, kept.data()));
	return taken;
}


// readBinaryTriangles for the list's types; 0 (nothing read) for types it is not made for.
uint64_t readBinaryTriangles(const uint8_t* records, uint64_t num_bytes, const Element& e, bool le, uint64_t num_vertices, uint32_t base,
	bool uvs_per_vertex, Mesh& mesh, Veltra::TaskManager* task_manager)
{
	const Property& p = e.props[0];
	const bool count_ok = p.count_type == UInt8 || p.count_type == Int32 || p.count_type == UInt32;
	if(!count_ok || (p.type != Int32 && p.type != UInt32))
		return 0;
	const auto read = [&]<PropType CountType>() {
		if(p.type == Int32)
			return le ? readBinaryTriangles<CountType, Int32, true>(records, num_bytes, e.count, num_vertices, base, uvs_per_vertex, mesh, task_manager)
				: readBinaryTriangles<CountType, Int32, false>(records, num_bytes, e.count, num_vertices, base, uvs_per_vertex, mesh, task_manager);
		return le ? readBinaryTriangles<CountType, UInt32, true>(records, num_bytes, e.count, num_vertices, base, uvs_per_vertex, mesh, task_manager)
			: readBinaryTriangles<CountType, UInt32, false>(records, num_bytes, e.count, num_vertices, base, uvs_per_vertex, mesh, task_manager);
	};
	// A 4-byte count is read as unsigned: a negative int32 count is no 3 either.
	return p.count_type == UInt8 ? read.template operator()<UInt8>() : read.template operator()<UInt32>();
}


// A binary integer of type T at p.
template <PropType T>
inline int64_t binaryInt(const uint8_t* p, bool le)
{
	if constexpr(T == UInt8)
		return p[0];
	else if constexpr(T == Int32)
		return (int32_t)(le ? readU32LE(p) : readU32BE(p));
	else
		return (int64_t)(le ? readU32LE(p) : readU32BE(p));
}


// The face records of a binary element whose only property is the index list, read in place
// from record first at the reader's position into face_sizes and face_indices. Stops at the
// first record it cannot take as it is (truncated, too few or too many corners, an invalid
// index) and returns its number (e.count when all were read); the reader is then at that
// record, for the record-by-record reader to report it.
template <PropType CountType, PropType IndexType>
uint64_t readBinaryFaces(ValueReader& reader, const uint8_t* data, const Element& e, bool le, std::vector<uint32_t>& face_sizes,
	std::vector<uint32_t>& face_indices, uint64_t first)
{
	const uint32_t count_size = typeSize(CountType), index_size = typeSize(IndexType);
	const uint64_t start = reader.position();
	const uint8_t* const begin = data + start;
	const uint8_t* const end = begin + reader.remaining();
	const uint8_t* p = begin;
	size_t used = face_indices.size(); // face_indices beyond it: room for the next faces
	uint64_t k = first;
	for(; k < e.count; ++k)
	{
		if((uint64_t)(end - p) < count_size)
			break;
		const int64_t c = binaryInt<CountType>(p, le);
		if(!(c >= 3 && c <= (int64_t)MAX_FACE_CORNERS))
			break;
		const uint32_t n = (uint32_t)c;
		if((uint64_t)(end - p - count_size) < (uint64_t)n * index_size)
			break;
		const uint8_t* q = p + count_size;
		bool ok = true;
		if(used + n > face_indices.size())
			face_indices.resize(std::max(used + n, used + 3 * (size_t)(e.count - k)));
		uint32_t* out = face_indices.data() + used;
		for(uint32_t i = 0; i < n; ++i, q += index_size)
		{
			const int64_t x = binaryInt<IndexType>(q, le);
			ok = ok && x >= 0;
			out[i] = (uint32_t)x;
		}
		if(!ok)
			break;
		used += n;
		face_sizes.push_back(n);
		p = q;
	}
	face_indices.resize(used);
	reader.seek(start + (uint64_t)(p - begin));
	return k;
}


// readBinaryFaces for the list's types; first (nothing read) for types it is not made for.
uint64_t readBinaryFaces(ValueReader& reader, const uint8_t* data, const Element& e, bool le, std::vector<uint32_t>& face_sizes,
	std::vector<uint32_t>& face_indices, uint64_t first)
{
	const Property& p = e.props[0];
	if(p.count_type == UInt8 && p.type == Int32)
		return readBinaryFaces<UInt8, Int32>(reader, data, e, le, face_sizes, face_indices, first);
	if(p.count_type == UInt8 && p.type == UInt32)
		return readBinaryFaces<UInt8, UInt32>(reader, data, e, le, face_sizes, face_indices, first);
	if(p.count_type == Int32 && p.type == Int32)
		return readBinaryFaces<Int32, Int32>(reader, data, e, le, face_sizes, face_indices, first);
	if(p.count_type == UInt32 && p.type == UInt32)
		return readBinaryFaces<UInt32, UInt32>(reader, data, e, le, face_sizes, face_indices, first);
	return first;
}

} // namespace


void loadPLYFile(const std::string& path, Mesh& mesh, float scale, Veltra::TaskManager* task_manager)
{
	ModelLoaderUtils::runLoader<PLYLoaderExcep>(path, [&]()
	{
		MemMappedFile file(path);
		const uint8_t* data = (const uint8_t*)file.fileData();
		const uint64_t size = file.fileSize();

		const Header header = readHeader(data, size, path);
		ValueReader reader(data, size, header.data_offset, header.data_line, header.format, path);

		const uint32_t first_vertex = (uint32_t)mesh.vert_positions.size();
		uint64_t num_vertices = 0;
		bool have_vertices = false;
		// Faces are kept until all vertices are known: a file may list them first.
		std::vector<uint32_t> face_sizes;
		std::vector<uint32_t> face_indices;
		uint64_t faces_added = 0; // leading faces already in mesh.triangles

		for(const Element& e : header.elements)
		{
			if(e.props.empty())
				continue;

			// Refuse counts the remaining bytes cannot hold before reserving anything.
			const uint64_t remaining = reader.remaining();
			const bool too_many = header.format == Format_ASCII
				? e.count > ((remaining + 1) / 2) / e.props.size()
				: e.count > remaining / e.minRecordSize();
			if(too_many)
				throw PLYLoaderExcep("PLY file truncated: element '" + e.name + "' declares " + num(e.count) +
					" records but only " + num(remaining) + " bytes follow." + reader.where());

			const bool is_vertex = e.name == "vertex";
			const bool is_face = e.name == "face";
			if(!is_vertex && !is_face)
			{
				bool has_list = false;
				for(const Property& p : e.props)
					has_list = has_list || p.is_list;
				if(header.format != Format_ASCII && !has_list)
				{
					reader.skipFixedRecords(e);
					continue;
				}
			}

			VertexLayout layout;
			if(is_vertex)
			{
				layout = vertexLayout(e, path);
				if((uint64_t)first_vertex + e.count > (uint64_t)UINT32_MAX)
					throw PLYLoaderExcep("PLY file has too many vertices (" + num(e.count) + ")." + inFile(path));
				mesh.vert_positions.reserve((size_t)(first_vertex + e.count));
				if(layout.nx >= 0)
					mesh.vert_normals.reserve((size_t)(first_vertex + e.count));
				if(layout.u >= 0)
				{
					mesh.num_uv_mappings = 1;
					mesh.uv_pairs.reserve((size_t)(first_vertex + e.count));
				}
				num_vertices = e.count;
				have_vertices = true;
			}
			const int index_list = is_face ? findFaceIndexList(e) : -1;
			if(is_face)
			{
				if(index_list < 0)
					throw PLYLoaderExcep("Invalid PLY header: element 'face' has no list property 'vertex_indices'." + inFile(path));
				if(!isIntegerType(e.props[index_list].type))
					throw PLYLoaderExcep("Invalid PLY header: the vertex indices of element 'face' must have an integer type." + inFile(path));
				face_sizes.reserve((size_t)e.count);
			}

			// Binary vertices without lists and faces of nothing but their index list are read in
			// bulk; anything else, and a face record the bulk read stops at, record by record.
			uint64_t k = 0;
			if(header.format != Format_ASCII)
			{
				const bool le = header.format == Format_LittleEndian;
				bool has_list = false;
				for(const Property& p : e.props)
					has_list = has_list || p.is_list;
				if(is_vertex && !has_list)
				{
					readBinaryVertices(data + reader.position(), e, layout, le, scale, mesh, task_manager);
					reader.skipFixedRecords(e);
					k = e.count;
				}
				else if(is_face && e.props.size() == 1)
				{
					// Triangles straight into the mesh while they come, as the face loop below
					// would add them, once the vertices (and their UVs) are all there.
					const bool uvs_per_vertex = mesh.num_uv_mappings > 0;
					const uint64_t num_sets = mesh.num_uv_mappings, num_pairs = mesh.uv_pairs.size();
					const uint64_t uv_limit = num_sets == 0 ? UINT64_MAX : (num_pairs + num_sets - 1) / num_sets;
					if(have_vertices && (uint64_t)first_vertex + num_vertices == mesh.vert_positions.size() &&
						(uvs_per_vertex ? (uint64_t)first_vertex + num_vertices <= uv_limit : uv_limit > 0))
					{
						k = faces_added = readBinaryTriangles(data + reader.position(), reader.remaining(), e, le, num_vertices, first_vertex,
							uvs_per_vertex, mesh, task_manager);
						reader.seek(reader.position() + k * (typeSize(e.props[0].count_type) + 12));
					}
					if(k < e.count)
						k = readBinaryFaces(reader, data, e, le, face_sizes, face_indices, k);
				}
			}

			std::vector<double> values(e.props.size());
			for(; k < e.count; ++k)
			{
				reader.beginRecord(e, k);
				for(size_t i = 0; i < e.props.size(); ++i)
				{
					const Property& p = e.props[i];
					if(!p.is_list)
						values[i] = reader.read(p.type);
					else if((int)i == index_list)
					{
						const uint64_t n = reader.readListCount(p.count_type);
						if(n < 3)
							reader.fail("a face needs at least 3 vertices, found " + num(n));
						if(n > MAX_FACE_CORNERS)
							reader.fail("a face has " + num(n) + " vertices, at most " + num(MAX_FACE_CORNERS) + " are supported");
						for(uint64_t c = 0; c < n; ++c)
						{
							const double x = reader.read(p.type);
							if(!(x >= 0 && x <= (double)UINT32_MAX))
								reader.fail("invalid vertex index " + StringUtils::doubleToString(x));
							face_indices.push_back((uint32_t)x);
						}
						face_sizes.push_back((uint32_t)n);
					}
					else
						reader.skipList(p);
				}

				if(is_vertex)
				{
					const Mesh::Vec3f pos{ (float)values[layout.x] * scale, (float)values[layout.y] * scale, (float)values[layout.z] * scale };
					if(layout.nx >= 0)
						mesh.addVertex(pos, Mesh::Vec3f{ (float)values[layout.nx], (float)values[layout.ny], (float)values[layout.nz] });
					else
						mesh.vert_positions.push_back(pos);
					if(layout.u >= 0)
						mesh.uv_pairs.push_back(Mesh::Vec2f{ (float)values[layout.u], (float)values[layout.v] });
				}
			}
		}

		if(!face_sizes.empty() && !have_vertices)
			throw PLYLoaderExcep("Invalid PLY header: faces without an element 'vertex'." + inFile(path));

		mesh.addMaterialUsed("default");
		const uint32_t base = first_vertex;
		const bool have_uvs = mesh.num_uv_mappings > 0;
		mesh.triangles.reserve(mesh.triangles.size() + face_sizes.size());
		size_t next = 0;
		for(size_t f = 0; f < face_sizes.size(); ++f)
		{
			const uint32_t n = face_sizes[f];
			const uint32_t* idx = &face_indices[next];
			next += n;
			for(uint32_t c = 0; c < n; ++c)
				if(idx[c] >= num_vertices)
					throw PLYLoaderExcep("Vertex index " + num(idx[c]) + " of face " + num(faces_added + f) + " is out of bounds (" +
						num(num_vertices) + " vertices)." + inFile(path));

			// UV index = vertex index: one UV pair per vertex.
			if(n == 4)
			{
				const uint32_t v[4] = { base + idx[0], base + idx[1], base + idx[2], base + idx[3] };
				const uint32_t zero[4] = { 0, 0, 0, 0 };
				mesh.addQuad(v, have_uvs ? v : zero, 0);
			}
			else
			{
				for(uint32_t i = 2; i < n; ++i)
				{
					const uint32_t v[3] = { base + idx[0], base + idx[i - 1], base + idx[i] };
					const uint32_t zero[3] = { 0, 0, 0 };
					mesh.addTriangle(v, have_uvs ? v : zero, 0);
				}
			}
		}

		finishMesh(mesh, /*faces_checked=*/true); // by addTriangle, addQuad and readBinaryTriangles
	});
}
