#include "sdk/Mesh.h"

#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/StringUtils.h"

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Veltra
{

namespace
{

const uint32_t MAX_STRING_LEN = 1024;
const uint64_t MAX_VECTOR_LEN = 2147483647u;

std::string dec(uint64_t x) { return StringUtils::uint64ToDecimal(x); }

// Sequential little-endian reader over the bytes of a whole file or a decompressed payload.
// Past-the-end reads throw the given exception kind and message.
class ByteReader
{
public:
	enum ErrorKind { SDKError, CoreError };

	ByteReader(const uint8_t* data_, size_t size_, ErrorKind kind_, const char* message_)
		: data(data_), size(size_), pos(0), kind(kind_), message(message_) {}

	void read(void* dst, uint64_t n)
	{
		readChecked(dst, n, kind, message);
	}

	// Same as read() but with its own error message (the triangle and quad blocks of the payload).
	void readChecked(void* dst, uint64_t n, ErrorKind err_kind, const char* err_message)
	{
		if(n > size - pos)
			fail(err_kind, err_message);
		if(n > 0)
			std::memcpy(dst, data + pos, (size_t)n);
		pos += (size_t)n;
	}

	[[noreturn]] static void fail(ErrorKind err_kind, const char* err_message)
	{
		if(err_kind == SDKError)
			throw VeltraException(err_message);
		throw Veltra::Exception(err_message);
	}

	// Throws the reader's own past-the-end error.
	[[noreturn]] void failPastEnd() const { fail(kind, message); }

	uint32_t readUInt32() { uint32_t x; read(&x, 4); return x; }
	uint64_t readUInt64() { uint64_t x; read(&x, 8); return x; }

	// A count stored as uint32 that must not be negative as int32.
	uint32_t readCount()
	{
		const uint32_t n = readUInt32();
		if(n > MAX_VECTOR_LEN)
			throw VeltraException("Vector too long.");
		return n;
	}

	String readString()
	{
		const uint32_t len = readUInt32();
		if(len > MAX_STRING_LEN)
			throw VeltraException("String too long.");
		std::string s(len, '\0');
		read(s.data(), len);
		return String(std::move(s));
	}

	size_t getPos() const { return pos; }
	size_t remaining() const { return size - pos; }

private:
	const uint8_t* data;
	size_t size;
	size_t pos;
	ErrorKind kind;
	const char* message;
};

template <class T>
void readArray(ByteReader& reader, Vector<T>& v)
{
	const uint32_t n = reader.readCount();
	// Check the size before allocating, so a bogus count cannot ask for gigabytes.
	if((uint64_t)n * sizeof(T) > reader.remaining())
		reader.failPastEnd();
	v.resize(n);
	reader.read(v.data(), (uint64_t)n * sizeof(T));
}

// Reads and checks the header; returns the version and sets the compression flag.
uint32_t readHeader(ByteReader& reader, bool& compressed_out)
{
	const uint32_t magic = reader.readUInt32();
	if(magic != Mesh::MAGIC_NUMBER)
		throw VeltraException("Invalid magic number.");
	const uint32_t version = reader.readUInt32();
	if(version < 1 || version > Mesh::CURRENT_FORMAT_VERSION)
		throw VeltraException("Unsupported format version " + dec(version) + ".");
	compressed_out = false;
	if(version == 4)
	{
		compressed_out = reader.readUInt32() != 0;
		reader.readUInt32(); // reserved word, written as 1
	}
	return version;
}

uint32_t readUVLayout(ByteReader& reader)
{
	const uint32_t layout = reader.readUInt32();
	if(layout > 1)
		throw VeltraException("Invalid uv_layout value " + dec(layout));
	return layout;
}

template <class Poly>
constexpr int numCorners() { return (int)(sizeof(Poly::vertex_indices) / sizeof(uint32_t)); }

// Triangles and quads of the compressed payload are delta coded, modulo 2^32: the first vertex
// and first UV index relative to those of the previous record, the other corners relative to
// the record's own first corner; the material index as it is.
template <class Poly>
void readDeltaCoded(ByteReader& reader, Vector<Poly>& polys)
{
	constexpr int N = numCorners<Poly>();
	constexpr uint64_t record_size = (2 * N + 1) * sizeof(uint32_t);
	const uint32_t num = reader.readCount();
	if((uint64_t)num * record_size > reader.remaining())
		throw Veltra::Exception("Read past end of file.");
	std::vector<uint32_t> words((size_t)num * (2 * N + 1));
	reader.readChecked(words.data(), (uint64_t)num * record_size, ByteReader::CoreError, "Read past end of file.");
	polys.resize(num);
	uint32_t prev_v = 0, prev_uv = 0;
	for(uint32_t i = 0; i < num; ++i)
	{
		const uint32_t* w = &words[(size_t)i * (2 * N + 1)];
		Poly& p = polys[i];
		p.vertex_indices[0] = prev_v + w[0];
		p.uv_indices[0] = prev_uv + w[N];
		for(int k = 1; k < N; ++k)
		{
			p.vertex_indices[k] = p.vertex_indices[0] + w[k];
			p.uv_indices[k] = p.uv_indices[0] + w[N + k];
		}
		p.material_index = w[2 * N];
		prev_v = p.vertex_indices[0];
		prev_uv = p.uv_indices[0];
	}
}

void readCompressedGeometry(ByteReader& file_reader, uint64_t file_size, Mesh& mesh)
{
	const uint64_t compressed_size = file_reader.readUInt64();
	if(compressed_size >= file_size || compressed_size > file_reader.remaining())
		throw VeltraException("Compressed data extends past end of file (file truncated?)");

	std::vector<uint8_t> compressed((size_t)compressed_size);
	file_reader.read(compressed.data(), compressed_size);

	const unsigned long long decompressed_size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
	if(decompressed_size == ZSTD_CONTENTSIZE_UNKNOWN || decompressed_size == ZSTD_CONTENTSIZE_ERROR)
		throw VeltraException("Failed to get decompressed_size");

	// The frame header's size is not trusted for the allocation: the buffer grows with what
	// actually decompresses, so a few damaged bytes cannot ask for gigabytes.
	std::vector<uint8_t> payload;
	std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
	if(!dctx)
		throw VeltraException("Decompression of buffer failed: out of memory");
	ZSTD_inBuffer in = { compressed.data(), compressed.size(), 0 };
	size_t produced = 0;
	while(true)
	{
		if(produced == payload.size())
		{
			if(payload.size() >= decompressed_size)
				break;
			payload.resize((size_t)std::min<unsigned long long>(decompressed_size, std::max<size_t>(1 << 20, 2 * payload.size())));
		}
		ZSTD_outBuffer out = { payload.data(), payload.size(), produced };
		const size_t res = ZSTD_decompressStream(dctx.get(), &out, &in);
		if(ZSTD_isError(res))
			throw VeltraException("Decompression of buffer failed: " + dec((uint64_t)res));
		const bool progressed = out.pos > produced;
		produced = out.pos;
		if(res == 0 || (!progressed && in.pos == in.size))
			break; // frame complete, or input used up
	}
	if(produced < decompressed_size)
		throw VeltraException("Decompression of buffer failed: not enough bytes in result");

	ByteReader reader(payload.data(), payload.size(), ByteReader::CoreError, "Read past end of buffer.");
	readArray(reader, mesh.vert_positions);
	readArray(reader, mesh.vert_normals);
	mesh.uv_layout = readUVLayout(reader);
	readArray(reader, mesh.uv_pairs);

	readDeltaCoded(reader, mesh.triangles);
	readDeltaCoded(reader, mesh.quads);
}

// Output through a C file, remembering the first failure.
// Builds the file's bytes in memory; the whole file is then written in one atomic step.
class FileWriter
{
public:
	void write(const void* data, size_t n)
	{
		const uint8_t* p = (const uint8_t*)data;
		buf.insert(buf.end(), p, p + n);
	}
	void writeUInt32(uint32_t x) { write(&x, 4); }
	void writeUInt64(uint64_t x) { write(&x, 8); }
	void writeCount(size_t n)
	{
		if(n > MAX_VECTOR_LEN)
			throw VeltraException("Vector too long.");
		writeUInt32((uint32_t)n);
	}
	template <class T>
	void writeArray(const Vector<T>& v)
	{
		writeCount(v.size());
		write(v.data(), v.size() * sizeof(T));
	}

	std::vector<uint8_t> buf;
};

void appendBytes(std::vector<uint8_t>& buf, const void* data, size_t n)
{
	const uint8_t* p = (const uint8_t*)data;
	buf.insert(buf.end(), p, p + n);
}

void appendUInt32(std::vector<uint8_t>& buf, uint32_t x) { appendBytes(buf, &x, 4); }

template <class T>
void appendArray(std::vector<uint8_t>& buf, const Vector<T>& v)
{
	if(v.size() > MAX_VECTOR_LEN)
		throw VeltraException("Vector too long.");
	appendUInt32(buf, (uint32_t)v.size());
	appendBytes(buf, v.data(), v.size() * sizeof(T));
}

template <class Poly>
void appendDeltaCoded(std::vector<uint8_t>& buf, const Vector<Poly>& polys)
{
	constexpr int N = numCorners<Poly>();
	appendUInt32(buf, (uint32_t)polys.size());
	uint32_t prev_v = 0, prev_uv = 0;
	for(const Poly& p : polys)
	{
		uint32_t w[2 * N + 1];
		w[0] = p.vertex_indices[0] - prev_v;
		w[N] = p.uv_indices[0] - prev_uv;
		for(int k = 1; k < N; ++k)
		{
			w[k] = p.vertex_indices[k] - p.vertex_indices[0];
			w[N + k] = p.uv_indices[k] - p.uv_indices[0];
		}
		w[2 * N] = p.material_index;
		appendBytes(buf, w, sizeof(w));
		prev_v = p.vertex_indices[0];
		prev_uv = p.uv_indices[0];
	}
}

std::vector<uint8_t> buildCompressedPayload(const Mesh& mesh)
{
	if(mesh.triangles.size() > MAX_VECTOR_LEN || mesh.quads.size() > MAX_VECTOR_LEN)
		throw VeltraException("Vector too long.");

	std::vector<uint8_t> buf;
	buf.reserve(6 * 4 +
		mesh.vert_positions.size() * sizeof(Mesh::Vec3f) +
		mesh.vert_normals.size() * sizeof(Mesh::Vec3f) +
		mesh.uv_pairs.size() * sizeof(Mesh::Vec2f) +
		mesh.triangles.size() * sizeof(Triangle) +
		mesh.quads.size() * sizeof(Quad));

	appendArray(buf, mesh.vert_positions);
	appendArray(buf, mesh.vert_normals);
	appendUInt32(buf, mesh.uv_layout);
	appendArray(buf, mesh.uv_pairs);

	appendDeltaCoded(buf, mesh.triangles);
	appendDeltaCoded(buf, mesh.quads);
	return buf;
}

void checkUVMultiple(const Mesh& mesh)
{
	if(mesh.num_uv_mappings > 0 && mesh.uv_pairs.size() % mesh.num_uv_mappings != 0)
		throw VeltraException("Mesh uv_pairs.size() must be a multiple of num_uv_mappings.  uv_pairs.size(): " +
			dec(mesh.uv_pairs.size()) + ", num_uv_mappings: " + dec(mesh.num_uv_mappings));
}

// True when UV index k addresses pairs that exist in the given layout. Computed in 64 bits so
// a large index cannot wrap around into range.
bool uvIndexInBounds(const Mesh& mesh, uint32_t uv_index, uint32_t layout)
{
	const uint64_t num_sets = mesh.num_uv_mappings;
	const uint64_t num_pairs = mesh.uv_pairs.size();
	if(num_sets == 0)
		return true;
	if(layout == 1)
		return (uint64_t)uv_index < num_pairs / num_sets;
	return (uint64_t)uv_index * num_sets < num_pairs;
}

// Throws for the first corner of a triangle or quad (kind "Triangle" or "Quad") that is out of
// bounds: every vertex index, then every UV index. Called only when one is.
[[gnu::noinline, gnu::cold]] void reportCornerIndices(const Mesh& mesh, const char* kind, const uint32_t* vertex_indices,
	const uint32_t* uv_indices, int num_corners, uint32_t uv_layout)
{
	for(int i = 0; i < num_corners; ++i)
		if(vertex_indices[i] >= mesh.vert_positions.size())
			throw VeltraException(std::string(kind) + " vertex index is out of bounds. (vertex index=" + dec(vertex_indices[i]) + ")");
	for(int i = 0; i < num_corners; ++i)
		if(!uvIndexInBounds(mesh, uv_indices[i], uv_layout))
			throw VeltraException(std::string(kind) + " uv index is out of bounds. (uv index=" + dec(uv_indices[i]) + ")");
}

// The index checks of one triangle or quad; the first failure is reported. Importers add
// millions of faces: the corners are tested against limits taken once (uvIndexInBounds' rule,
// k * sets < pairs, is k < ceil(pairs / sets)), the texts made only on a failure.
inline void checkCornerIndices(const Mesh& mesh, const char* kind, const uint32_t* vertex_indices, const uint32_t* uv_indices, int num_corners,
	uint32_t uv_layout)
{
	const uint64_t num_positions = mesh.vert_positions.size();
	const uint64_t num_sets = mesh.num_uv_mappings, num_pairs = mesh.uv_pairs.size();
	const uint64_t uv_limit = num_sets == 0 ? UINT64_MAX : (uv_layout == 1 ? num_pairs / num_sets : (num_pairs + num_sets - 1) / num_sets);
	bool in_bounds = true;
	for(int i = 0; i < num_corners; ++i)
		in_bounds &= vertex_indices[i] < num_positions && uv_indices[i] < uv_limit;
	if(!in_bounds)
		reportCornerIndices(mesh, kind, vertex_indices, uv_indices, num_corners, uv_layout);
}

} // namespace


Mesh::Mesh()
	: num_uv_mappings(0), uv_layout(0), num_materials_referenced(0), done(false)
{
	const float inf = std::numeric_limits<float>::infinity();
	aabb[0] = aabb[1] = aabb[2] = inf;
	aabb[3] = aabb[4] = aabb[5] = -inf;
}


Mesh::~Mesh() {}


void Mesh::addVertex(const Vec3f& position, const Vec3f& normal)
{
	if(!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z))
		throw VeltraException("Invalid normal");
	vert_positions.push_back(position);
	const float len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
	// A zero normal ("vn 0 0 0") stays zero rather than becoming NaN; the renderer gives
	// such vertices the normal of their faces.
	const float recip_len = len > 0 ? 1 / len : 0.f;
	vert_normals.push_back(Vec3f{normal.x * recip_len, normal.y * recip_len, normal.z * recip_len});
}


void Mesh::addUVs(const Vector<Vec2f>& uvs)
{
	for(uint32_t i = 0; i < num_uv_mappings; ++i)
		uv_pairs.push_back(i < uvs.size() ? uvs[i] : Vec2f{0.f, 0.f});
}


void Mesh::addMaterialUsed(const String& name)
{
	if(std::find(used_materials.begin(), used_materials.end(), name) == used_materials.end())
		used_materials.push_back(name);
}


void Mesh::addTriangle(const uint32_t* vertex_indices, const uint32_t* uv_indices, uint32_t material_index)
{
	// UV indices of added triangles address the interleaved layout (0) that addUVs builds.
	checkCornerIndices(*this, "Triangle", vertex_indices, uv_indices, 3, 0);

	if(!triangleHasArea(vert_positions[vertex_indices[0]], vert_positions[vertex_indices[1]], vert_positions[vertex_indices[2]]))
		return;

	Triangle t;
	std::memcpy(t.vertex_indices, vertex_indices, sizeof(t.vertex_indices));
	std::memcpy(t.uv_indices, uv_indices, sizeof(t.uv_indices));
	t.material_index = material_index;
	triangles.push_back(t);
}


void Mesh::addQuad(const uint32_t* vertex_indices, const uint32_t* uv_indices, uint32_t material_index)
{
	checkCornerIndices(*this, "Quad", vertex_indices, uv_indices, 4, 0);

	Quad q;
	std::memcpy(q.vertex_indices, vertex_indices, sizeof(q.vertex_indices));
	std::memcpy(q.uv_indices, uv_indices, sizeof(q.uv_indices));
	q.material_index = material_index;
	quads.push_back(q);
}


void Mesh::validate()
{
	checkUVMultiple(*this);
	if(!vert_normals.empty() && vert_normals.size() != vert_positions.size())
		throw VeltraException("vert_normals must be empty, or have equal size to vert_positions");

	const float inf = std::numeric_limits<float>::infinity();
	aabb[0] = aabb[1] = aabb[2] = inf;
	aabb[3] = aabb[4] = aabb[5] = -inf;
	for(size_t i = 0; i < vert_positions.size(); ++i)
	{
		const Vec3f& p = vert_positions[i];
		// No writer makes a non-finite position; one would give an infinite or NaN box.
		if(!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
			throw VeltraException("Vertex " + StringUtils::toString((uint64_t)i) + " has a non-finite position (" +
				StringUtils::floatToString(p.x) + ", " + StringUtils::floatToString(p.y) + ", " + StringUtils::floatToString(p.z) + ").");
		aabb[0] = std::min(aabb[0], p.x);
		aabb[1] = std::min(aabb[1], p.y);
		aabb[2] = std::min(aabb[2], p.z);
		aabb[3] = std::max(aabb[3], p.x);
		aabb[4] = std::max(aabb[4], p.y);
		aabb[5] = std::max(aabb[5], p.z);
	}

	uint32_t max_index = 0;
	for(const Triangle& t : triangles)
		max_index = std::max(max_index, t.material_index);
	for(const Quad& q : quads)
		max_index = std::max(max_index, q.material_index);
	num_materials_referenced = max_index + 1;

	done = true;
}


void Mesh::checkIndices() const
{
	for(const Triangle& t : triangles)
		checkCornerIndices(*this, "Triangle", t.vertex_indices, t.uv_indices, 3, uv_layout);
	for(const Quad& q : quads)
		checkCornerIndices(*this, "Quad", q.vertex_indices, q.uv_indices, 4, uv_layout);
}


void Mesh::swapData(Mesh& other)
{
	std::swap(num_uv_mappings, other.num_uv_mappings);
	std::swap(used_materials, other.used_materials);
	std::swap(vert_positions, other.vert_positions);
	std::swap(vert_normals, other.vert_normals);
	std::swap(vert_colours, other.vert_colours);
	std::swap(uv_layout, other.uv_layout);
	std::swap(uv_pairs, other.uv_pairs);
	std::swap(triangles, other.triangles);
	std::swap(quads, other.quads);
	for(int i = 0; i < 6; ++i)
		std::swap(aabb[i], other.aabb[i]);
	std::swap(num_materials_referenced, other.num_materials_referenced);
	std::swap(done, other.done);
}


void Mesh::writeToFile(const String& path_, const Mesh& mesh, bool use_compression)
{
	const std::string path = path_.str();
	// Checked before the file is touched, so a bad mesh never damages an existing file.
	checkUVMultiple(mesh);
	if(!mesh.vert_normals.empty() && mesh.vert_normals.size() != mesh.vert_positions.size())
		throw VeltraException("Must be zero normals, or normals.size() must equal verts.size()");
	if(mesh.used_materials.size() > MAX_VECTOR_LEN)
		throw VeltraException("Vector too long.");
	for(const String& name : mesh.used_materials)
		if(name.size() > MAX_STRING_LEN)
			throw VeltraException("String too long.");

	std::vector<uint8_t> compressed;
	if(use_compression)
	{
		const std::vector<uint8_t> payload = buildCompressedPayload(mesh);
		compressed.resize(ZSTD_compressBound(payload.size()));
		const size_t res = ZSTD_compress(compressed.data(), compressed.size(), payload.data(), payload.size(), 1);
		if(ZSTD_isError(res))
			throw VeltraException("Compression failed: " + dec((uint64_t)res));
		compressed.resize(res);
	}
	else
	{
		if(mesh.vert_positions.size() > MAX_VECTOR_LEN || mesh.vert_normals.size() > MAX_VECTOR_LEN ||
			mesh.uv_pairs.size() > MAX_VECTOR_LEN || mesh.triangles.size() > MAX_VECTOR_LEN || mesh.quads.size() > MAX_VECTOR_LEN)
			throw VeltraException("Vector too long.");
	}

	FileWriter w;
	// One allocation: headers and names, then the (compressed or raw) arrays.
	size_t names_bytes = 0;
	for(const String& name : mesh.used_materials)
		names_bytes += 4 + name.size();
	w.buf.reserve(64 + names_bytes + (use_compression ? compressed.size() :
		mesh.vert_positions.size() * sizeof(Vec3f) + mesh.vert_normals.size() * sizeof(Vec3f) + mesh.uv_pairs.size() * sizeof(Vec2f) +
		mesh.triangles.size() * sizeof(Triangle) + mesh.quads.size() * sizeof(Quad)));
	w.writeUInt32(MAGIC_NUMBER);
	w.writeUInt32(CURRENT_FORMAT_VERSION);
	w.writeUInt32(use_compression ? 1 : 0);
	w.writeUInt32(1);

	w.writeUInt32(mesh.num_uv_mappings);
	w.writeCount(mesh.used_materials.size());
	for(const String& name : mesh.used_materials)
	{
		w.writeUInt32((uint32_t)name.size());
		w.write(name.data(), name.size());
	}
	w.writeUInt32(0); // no named UV sets

	if(use_compression)
	{
		w.writeUInt64(compressed.size());
		w.write(compressed.data(), compressed.size());
	}
	else
	{
		w.writeArray(mesh.vert_positions);
		w.writeArray(mesh.vert_normals);
		w.writeUInt32(mesh.uv_layout);
		w.writeArray(mesh.uv_pairs);
		w.writeArray(mesh.triangles);
		w.writeArray(mesh.quads);
	}

	// Written beside the target and renamed over it, so a failed write never leaves a partial
	// file under the final name (mesh export reuses any file that exists). New files get the
	// usual 0666 less the umask; a replaced file keeps its mode.
	try
	{
		FileUtils::writeEntireFileAtomically(path, w.buf.data(), w.buf.size());
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		if(e.not_created)
			throw VeltraException("Failed to open file '" + path + "' for writing.");
		throw VeltraException("Error while writing to '" + path + "'.");
	}
}


void Mesh::readFromFile(const String& path_, Mesh& mesh_out)
{
	const std::string path = path_.str();
	try
	{
		MemMappedFile file(path);
		const uint8_t* file_data = (const uint8_t*)file.fileData();
		const size_t file_size = (size_t)file.fileSize();
		ByteReader reader(file_data, file_size, ByteReader::SDKError, "Read failed.");

		// Read into a fresh mesh and hand it over only when complete.
		Mesh mesh;
		bool compressed = false;
		const uint32_t version = readHeader(reader, compressed);

		mesh.num_uv_mappings = reader.readUInt32();
		const uint32_t num_names = reader.readCount();
		for(uint32_t i = 0; i < num_names; ++i)
			mesh.used_materials.push_back(reader.readString());

		const uint32_t num_uv_set_names = reader.readCount();
		for(uint32_t i = 0; i < num_uv_set_names; ++i)
		{
			reader.readString();
			reader.readUInt32();
		}

		if(compressed)
			readCompressedGeometry(reader, file_size, mesh);
		else
		{
			readArray(reader, mesh.vert_positions);
			readArray(reader, mesh.vert_normals);
			mesh.uv_layout = version >= 3 ? readUVLayout(reader) : 0;
			readArray(reader, mesh.uv_pairs);
			readArray(reader, mesh.triangles);
			if(version >= 2)
				readArray(reader, mesh.quads);
		}

		mesh.validate();
		mesh.checkIndices();
		mesh_out.swapData(mesh);
	}
	catch(std::bad_alloc&)
	{
		throw VeltraException("Bad allocation while reading from file.");
	}
}


bool Mesh::isFileCompressed(const String& path)
{
	MemMappedFile file(path.str());
	ByteReader reader((const uint8_t*)file.fileData(), (size_t)file.fileSize(), ByteReader::SDKError, "Read failed.");
	bool compressed = false;
	readHeader(reader, compressed);
	return compressed;
}

} // namespace Veltra
