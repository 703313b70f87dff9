/*
 * Loads STL geometry from a memory-mapped file into a Mesh, from either a fixed-size binary layout
 * or a word-based ASCII grammar. loadSTLFile picks the format from the first bytes and the file
 * size, then calls readBinary or readASCII. Both scale the corners and pass them three at a time
 * to addFacet, using a single welder for the whole file. The material and finishMesh come last,
 * once the facets are in.
 */
#include "scene_io/models/STLLoader.h"

#include "scene_io/models/ModelLoaderUtils.h"
#include "sdk/Mesh.h"
#include "sdk/VeltraException.h"
#include "core/MemMappedFile.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <cstring>
#include <string_view>

using Veltra::Mesh;
using namespace ModelLoaderUtils;

namespace
{

// 80 bytes of free text, then the facet count as a little-endian 32-bit integer.
const uint64_t HEADER_SIZE = 84;
// 12 bytes of normal, 36 of corners and 2 of attributes, with no padding between facets.
const uint64_t FACET_SIZE = 50;


// Facets store their corners, not shared vertices: corners at one position are welded into one
// vertex, so the mesh is as small as an indexed one and smooth shading sees the neighbours.
void addFacet(Mesh& mesh, ModelLoaderUtils::CornerWelder& welder, const Mesh::Vec3f* corners)
{
	uint32_t v[3];
	for(int i = 0; i < 3; ++i)
		v[i] = welder.vertex(corners[i]);
	const uint32_t uv[3] = { 0, 0, 0 };
	mesh.addTriangle(v, uv, 0); // drops degenerate facets
}


// The caller must have checked count against size: the reserves and the reads below rely on it.
// For example, z of corner 2 in facet 1 is read at 84 + 50 + 12 + 24 + 8 = 178.
void readBinary(const uint8_t* data, uint64_t size, uint32_t count, float scale, Mesh& mesh)
{
	ModelLoaderUtils::CornerWelder welder(mesh);
	mesh.vert_positions.reserve((size_t)count / 2 + 3); // a closed surface has about half as many vertices as triangles
	mesh.triangles.reserve(count);
	for(uint32_t f = 0; f < count; ++f)
	{
		// Facet: normal (ignored: exporters often leave it zero or wrong), three corners, a
		// 16-bit attribute word.
		const uint8_t* p = data + HEADER_SIZE + (uint64_t)f * FACET_SIZE + 12;
		Mesh::Vec3f corners[3];
		for(int i = 0; i < 3; ++i)
		{
			corners[i].x = bitsToFloat(readU32LE(p + 12 * i + 0)) * scale;
			corners[i].y = bitsToFloat(readU32LE(p + 12 * i + 4)) * scale;
			corners[i].z = bitsToFloat(readU32LE(p + 12 * i + 8)) * scale;
		}
		addFacet(mesh, welder, corners);
	}
}


// Whitespace-separated words of an ASCII STL file, with line numbers for messages.
class STLTokenizer
{
public:
	STLTokenizer(const char* data_, uint64_t size_, const std::string& path_) : data(data_), size(size_), pos(0), line(1), path(path_) {}

	// The next word; empty at the end of the data.
	std::string_view next()
	{
		skipSpace();
		const uint64_t start = pos;
		while(pos < size && !isSpace(data[pos]))
			pos++;
		// A view into the mapped file, not a copy, so it is valid only while the mapping lives.
		return std::string_view(data + start, (size_t)(pos - start));
	}

	void expect(const char* word)
	{
		const std::string_view w = next();
		if(w != word)
			fail(std::string("Expected '") + word + "' but found " + describe(w) + ".");
	}

	float readFloat()
	{
		const std::string_view w = next();
		Parser p(w.data(), w.size());
		float x = 0;
		// notEOF rejects a word with anything left after the number, so "1.5x" fails as a whole.
		if(w.empty() || !p.parseFloat(x) || p.notEOF())
			fail("Expected a number but found " + describe(w) + ".");
		return x;
	}

	void skipRestOfLine()
	{
		// Stops in front of the line break, leaving it for skipSpace to count; consuming it here
		// would put later messages one line off.
		while(pos < size && data[pos] != '\n' && data[pos] != '\r')
			pos++;
	}

	[[noreturn]] void fail(const std::string& what) const
	{
		throw STLLoaderExcep("Invalid ASCII STL file: " + what + atLine(path, line));
	}

private:
	static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

	static std::string describe(std::string_view w)
	{
		if(w.empty())
			return "the end of the file";
		if(w.size() > 40)
			return "'" + std::string(w.substr(0, 40)) + "...'";
		return "'" + std::string(w) + "'";
	}

	void skipSpace()
	{
		while(pos < size && isSpace(data[pos]))
		{
			// CRLF counts once, at its '\n'; a '\r' counts only when no '\n' follows. Words never
			// contain breaks, so counting here is enough, and after next() the line is that of the
			// word just read.
			if(data[pos] == '\n' || (data[pos] == '\r' && !(pos + 1 < size && data[pos + 1] == '\n')))
				line++;
			pos++;
		}
	}

	const char* data;
	uint64_t size;
	uint64_t pos;
	uint64_t line;
	// Held by reference: the string must outlive the tokenizer.
	const std::string& path;
};


void readASCII(const char* data, uint64_t size, const std::string& path, float scale, Mesh& mesh)
{
	STLTokenizer t(data, size, path);
	// Created once, outside the loop, so corners are also welded across the solids of one file.
	ModelLoaderUtils::CornerWelder welder(mesh);
	t.expect("solid");
	t.skipRestOfLine(); // the solid's name

	while(true)
	{
		const std::string_view w = t.next();
		if(w == "endsolid")
		{
			// The rest of the line may repeat the solid's name, which could itself contain a
			// keyword.
			t.skipRestOfLine();
			const std::string_view after = t.next();
			if(after.empty())
				return;
			if(after != "solid")
				t.fail("Expected 'solid' or the end of the file after 'endsolid'.");
			t.skipRestOfLine();
			continue;
		}
		if(w != "facet")
			t.fail("Expected 'facet' or 'endsolid' but found " + (w.empty() ? std::string("the end of the file") : "'" + std::string(w.substr(0, 40)) + "'") + ".");

		t.expect("normal");
		// The values are discarded, but each must still parse as a number.
		for(int i = 0; i < 3; ++i)
			t.readFloat();
		t.expect("outer");
		t.expect("loop");
		Mesh::Vec3f corners[3];
		for(int i = 0; i < 3; ++i)
		{
			t.expect("vertex");
			corners[i].x = t.readFloat() * scale;
			corners[i].y = t.readFloat() * scale;
			corners[i].z = t.readFloat() * scale;
		}
		t.expect("endloop");
		t.expect("endfacet");

		// Vertex indices are 32-bit and a facet can add three vertices, so room is checked before
		// welding.
		if(mesh.vert_positions.size() > (size_t)UINT32_MAX - 3)
			t.fail("Too many facets.");
		addFacet(mesh, welder, corners);
	}
}

} // namespace


void loadSTLFile(const std::string& path, Mesh& mesh, float scale)
{
	ModelLoaderUtils::runLoader<STLLoaderExcep>(path, [&]()
	{
		MemMappedFile file(path);
		const uint8_t* data = (const uint8_t*)file.fileData();
		const uint64_t size = file.fileSize();

		const bool starts_with_solid = size >= 5 && std::memcmp(data, "solid", 5) == 0;
		const uint32_t count = size >= HEADER_SIZE ? readU32LE(data + 80) : 0;
		// The text of a binary header may also begin with "solid", so an exact size match wins
		// over the prefix. With 12 facets that is 84 + 50 * 12 = 684 bytes. The 64-bit arithmetic
		// cannot overflow for any count.
		const bool exact_binary_size = size >= HEADER_SIZE && HEADER_SIZE + FACET_SIZE * (uint64_t)count == size;

		if(exact_binary_size || !starts_with_solid)
		{
			if(size < HEADER_SIZE)
				throw STLLoaderExcep("STL file truncated: the file is " + StringUtils::toString(size) +
					" bytes long, shorter than the 84-byte header." + inFile(path));
			// The subtraction cannot wrap, since shorter files were rejected just above. Extra
			// bytes after the last facet are accepted.
			if(FACET_SIZE * (uint64_t)count > size - HEADER_SIZE)
				throw STLLoaderExcep("STL file truncated: " + StringUtils::toString(count) + " triangles declared." + inFile(path));
			readBinary(data, size, count, scale, mesh);
		}
		else
			readASCII((const char*)data, size, path, scale, mesh);

		mesh.addMaterialUsed("default");
		finishMesh(mesh);
	});
}
