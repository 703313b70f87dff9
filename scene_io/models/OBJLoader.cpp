#include "scene_io/models/OBJLoader.h"

#include "scene_io/models/ModelLoaderUtils.h"
#include "sdk/Mesh.h"
#include "sdk/VeltraException.h"
#include "core/ConPrint.h"
#include "core/MemMappedFile.h"
#include "core/Parser.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <string_view>
#include <unordered_map>

using Veltra::Mesh;

namespace
{

const int MAX_CORNERS = 256;

// Line-oriented cursor over OBJ text. Lines end at LF, CR or CRLF. A backslash joins a line to
// the next one: it is skipped together with the rest of its line.
class OBJScanner
{
public:
	OBJScanner(const char* data_, size_t size_) : data(data_), size(size_), pos(0), line(1) {}

	bool eof() const { return pos >= size; }
	bool atLineEnd() const { return pos >= size || data[pos] == '\n' || data[pos] == '\r'; }
	char current() const { return data[pos]; }

	// Spaces, tabs and line continuations; the line ends a continuation swallows are counted.
	void skipSpace()
	{
		Parser p(data, size);
		p.currentpos = pos;
		p.skipWhitespaceAndLineContinuations();
		for(size_t i = pos; i < (size_t)p.currentpos; ++i)
			if(data[i] == '\n' || (data[i] == '\r' && !(i + 1 < size && data[i + 1] == '\n')))
				line++;
		pos = (size_t)p.currentpos;
	}

	void skipToNextLine()
	{
		while(pos < size && data[pos] != '\n' && data[pos] != '\r')
			pos++;
		consumeLineEnd();
	}

	std::string_view readKeyword()
	{
		const size_t start = pos;
		while(pos < size && ((data[pos] >= 'a' && data[pos] <= 'z') || (data[pos] >= 'A' && data[pos] <= 'Z')))
			pos++;
		return std::string_view(data + start, pos - start);
	}

	// Bytes up to a space, tab, line end or the end of the data.
	std::string_view readName()
	{
		const size_t start = pos;
		while(pos < size && data[pos] != ' ' && data[pos] != '\t' && data[pos] != '\n' && data[pos] != '\r')
			pos++;
		return std::string_view(data + start, pos - start);
	}

	// A number too large for a float fails and sets overflowed.
	bool readFloat(float& x, bool& overflowed)
	{
		skipSpace();
		Parser p(data, size);
		p.currentpos = pos;
		bool o = false;
		if(!p.parseFloat(x, &o))
		{
			overflowed = overflowed || o;
			return false;
		}
		pos = (size_t)p.currentpos;
		return true;
	}

	// An index as written in a face: an unsigned integer, or '-' and one counting from the end.
	bool readIndex(int64_t& index_out)
	{
		bool negative = false;
		size_t p0 = pos;
		if(p0 < size && data[p0] == '-')
		{
			negative = true;
			p0++;
		}
		Parser p(data, size);
		p.currentpos = p0;
		uint32_t v = 0;
		if(!p.parseUnsignedInt(v))
			return false;
		pos = (size_t)p.currentpos;
		index_out = negative ? -(int64_t)v : (int64_t)v;
		return true;
	}

	bool currentIs(char c) const { return pos < size && data[pos] == c; }
	void advance() { pos++; }

	uint64_t lineNumber() const { return line; }

private:
	void consumeLineEnd()
	{
		if(pos >= size)
			return;
		if(data[pos] == '\r')
		{
			pos++;
			if(pos < size && data[pos] == '\n')
				pos++;
		}
		else if(data[pos] == '\n')
			pos++;
		else
			return;
		line++;
	}

	const char* data;
	size_t size;
	size_t pos;
	uint64_t line;
};


std::string num(uint64_t x) { return StringUtils::toString(x); }
std::string indexText(int64_t x) { return StringUtils::toString(x); }


// Turns a face index (1-based, or negative from the end) into a 0-based one. Throws with the
// message for index 0; returns false when it lies outside [0, count).
bool resolveIndex(int64_t raw, uint64_t count, const char* zero_message_start, uint64_t line, int64_t& resolved_out)
{
	if(raw == 0)
		throw OBJLoaderExcep(std::string(zero_message_start) + "0' out of bounds, on line " + num(line) + ")");
	resolved_out = raw > 0 ? raw - 1 : (int64_t)count + raw;
	return resolved_out >= 0 && (uint64_t)resolved_out < count;
}

} // namespace


void parseOBJData(const char* data, size_t size, float scale, Mesh& mesh, std::vector<ImportedModelMaterial>& materials_out)
{
	OBJScanner s(data, size);

	std::vector<Mesh::Vec3f> positions;
	std::vector<Mesh::Vec3f> normals;
	uint64_t num_tex_coords = 0;
	std::unordered_map<std::string, uint32_t> material_indices;
	int64_t current_material = -1;

	// Per-corner indices of the face being read. A corner without a texture-coordinate index
	// keeps the one an earlier face left in its slot.
	uint32_t corner_uv[MAX_CORNERS] = {};
	uint32_t corner_vertex[MAX_CORNERS] = {};
	// Corners with the same position and normal share a vertex.
	ModelLoaderUtils::CornerWelder welder(mesh);

	auto useMaterial = [&](const std::string& name)
	{
		const auto it = material_indices.find(name);
		if(it != material_indices.end())
		{
			current_material = it->second;
			return;
		}
		const uint32_t index = (uint32_t)material_indices.size();
		material_indices[name] = index;
		mesh.addMaterialUsed(name);
		ImportedModelMaterial mat;
		mat.name = name;
		materials_out.push_back(mat);
		current_material = index;
	};

	// Three numbers of a "v" or "vn" line; what names the kind in the message.
	auto readVec3 = [&](const char* what)
	{
		float x = 0, y = 0, z = 0;
		bool overflowed = false;
		const bool ok_x = s.readFloat(x, overflowed);
		const bool ok_y = ok_x && s.readFloat(y, overflowed);
		const bool ok_z = ok_y && s.readFloat(z, overflowed);
		if(overflowed)
			throw OBJLoaderExcep("Number too large for a float while reading " + std::string(what) + " on line " + num(s.lineNumber()));
		if(!(ok_x && ok_y && ok_z))
			throw OBJLoaderExcep("Parse error while reading " + std::string(what) + " on line " + num(s.lineNumber()));
		return Mesh::Vec3f{ x, y, z };
	};

	while(!s.eof())
	{
		s.skipSpace();
		if(s.currentIs('#'))
		{
			s.skipToNextLine();
			continue;
		}

		const std::string_view keyword = s.readKeyword();

		if(keyword == "usemtl")
		{
			s.skipSpace();
			useMaterial(std::string(s.readName()));
		}
		else if(keyword == "v")
		{
			const Mesh::Vec3f p = readVec3("position");
			positions.push_back(Mesh::Vec3f{ p.x * scale, p.y * scale, p.z * scale });
		}
		else if(keyword == "vt")
		{
			float u = 0, v = 0;
			bool overflowed = false;
			const bool ok_u = s.readFloat(u, overflowed);
			const bool ok_v = ok_u && s.readFloat(v, overflowed);
			if(overflowed)
				throw OBJLoaderExcep("Number too large for a float while reading tex coord on line " + num(s.lineNumber()));
			if(!(ok_u && ok_v))
				throw OBJLoaderExcep("Parse error while reading tex coord on line " + num(s.lineNumber()));
			if(mesh.num_uv_mappings < 1)
				mesh.num_uv_mappings = 1;
			Veltra::Vector<Mesh::Vec2f> uvs;
			uvs.push_back(Mesh::Vec2f{ u, v });
			mesh.addUVs(uvs);
			num_tex_coords++;
		}
		else if(keyword == "vn")
		{
			normals.push_back(readVec3("normal"));
		}
		else if(keyword == "f")
		{
			const uint64_t first_vertex = mesh.vert_positions.size();
			if(first_vertex > (uint64_t)UINT32_MAX - MAX_CORNERS)
				throw OBJLoaderExcep("Too many vertices (line " + num(s.lineNumber()) + ")");
			int num_corners = 0;
			while(num_corners < MAX_CORNERS)
			{
				s.skipSpace();
				if(s.atLineEnd())
					break;

				int64_t raw_pos = 0;
				if(!s.readIndex(raw_pos))
					throw OBJLoaderExcep("syntax error: no integer following 'f' (line " + num(s.lineNumber()) + ")");
				int64_t pos_index = 0;
				const bool pos_in_range = resolveIndex(raw_pos, positions.size(), "Position index invalid. (index '", s.lineNumber(), pos_index);

				bool has_normal = false;
				int64_t raw_normal = 0, normal_index = 0;
				bool normal_in_range = true;
				if(s.currentIs('/'))
				{
					s.advance();
					int64_t raw_uv = 0;
					if(s.readIndex(raw_uv))
					{
						// A positive index is checked against the UV pairs when the face is added and
						// again when the mesh is finished (texture coordinates may follow the faces).
						int64_t uv_index = 0;
						if(!resolveIndex(raw_uv, num_tex_coords, "Invalid tex coord index. (index '", s.lineNumber(), uv_index) && raw_uv < 0)
							throw OBJLoaderExcep("Invalid tex coord index. (index '" + indexText(raw_uv) +
								"' out of bounds, on line " + num(s.lineNumber()) + ")");
						corner_uv[num_corners] = (uint32_t)uv_index;
					}
					if(s.currentIs('/'))
					{
						s.advance();
						if(!s.readIndex(raw_normal))
							throw OBJLoaderExcep("syntax error: no integer following '/' (line " + num(s.lineNumber()) + ")");
						has_normal = true;
						normal_in_range = resolveIndex(raw_normal, normals.size(), "Invalid normal index. (index '", s.lineNumber(), normal_index);
					}
				}

				if(!pos_in_range)
					throw OBJLoaderExcep("Position index invalid. (index '" + indexText(raw_pos < 0 ? raw_pos : pos_index) +
						"' out of bounds, on line " + num(s.lineNumber()) + ")");
				if(!normal_in_range)
					throw OBJLoaderExcep("Normal index invalid. (index '" + indexText(raw_normal < 0 ? raw_normal : normal_index) +
						"' out of bounds, on line " + num(s.lineNumber()) + ")");

				try
				{
					corner_vertex[num_corners] = has_normal ? welder.vertex(positions[(size_t)pos_index], normals[(size_t)normal_index]) :
						welder.vertex(positions[(size_t)pos_index]);
				}
				catch(Veltra::VeltraException& e)
				{
					throw OBJLoaderExcep(e.what() + " (line " + num(s.lineNumber()) + ")");
				}
				num_corners++;
			}
			// A longer polygon fails rather than losing its last corners unnoticed.
			s.skipSpace();
			if(num_corners == MAX_CORNERS && !s.atLineEnd())
				throw OBJLoaderExcep("Too many vertices in face: more than " + num(MAX_CORNERS) + " (line " + num(s.lineNumber()) + ")");

			if(num_corners < 3)
				throw OBJLoaderExcep("Invalid number of vertices in face: " + num(num_corners) + " (line " + num(s.lineNumber()) + ")");

			if(current_material < 0)
				useMaterial("default");

			const uint32_t* w = corner_vertex;
			const uint32_t mat = (uint32_t)current_material;
			try
			{
				if(num_corners == 3)
					mesh.addTriangle(w, corner_uv, mat);
				else if(num_corners == 4)
					mesh.addQuad(w, corner_uv, mat);
				else
				{
					for(int i = 2; i < num_corners; ++i)
					{
						const uint32_t v[3] = { w[0], w[i - 1], w[i] };
						const uint32_t uv[3] = { corner_uv[0], corner_uv[i - 1], corner_uv[i] };
						mesh.addTriangle(v, uv, mat);
					}
				}
			}
			catch(Veltra::VeltraException& e)
			{
				throw OBJLoaderExcep(e.what() + " (line " + num(s.lineNumber()) + ")");
			}
		}
		// Anything else (mtllib, o, g, s, vp, ...) is ignored.

		s.skipToNextLine();
	}
}


void loadOBJFile(const std::string& path, Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out)
{
	try
	{
		MemMappedFile file(path);
		parseOBJData((const char*)file.fileData(), (size_t)file.fileSize(), scale, mesh, materials_out);
		ModelLoaderUtils::finishMesh(mesh);
		// An OBJ file has no count of its records: one cut short reads as a smaller model. Its last
		// line then lacks its line end, which is said (a file some exporter wrote so is read all
		// the same).
		const char* bytes = (const char*)file.fileData();
		const size_t size = (size_t)file.fileSize();
		if(size > 0 && bytes[size - 1] != '\n' && bytes[size - 1] != '\r')
			conPrint("Warning: OBJ file '" + path + "' ends without a line end, as a file cut short does: the model may be incomplete.");
		if(materials_out.empty())
		{
			ImportedModelMaterial mat;
			mat.name = "default";
			materials_out.push_back(mat);
		}
	}
	catch(OBJLoaderExcep& e)
	{
		throw OBJLoaderExcep(e.what() + ModelLoaderUtils::inFile(path));
	}
	catch(Veltra::VeltraException& e)
	{
		throw OBJLoaderExcep(e.what() + ModelLoaderUtils::inFile(path));
	}
	catch(Veltra::Exception& e) // the file could not be opened or mapped; the message names it
	{
		throw OBJLoaderExcep(e.what());
	}
}


namespace
{

// The lines of a text, without their line ends (LF, CR or CRLF).
std::vector<std::string_view> textLines(const char* data, size_t size)
{
	std::vector<std::string_view> lines;
	size_t start = 0;
	for(size_t i = 0; i <= size; ++i)
		if(i == size || data[i] == '\n' || data[i] == '\r')
		{
			lines.emplace_back(data + start, i - start);
			if(i + 1 < size && data[i] == '\r' && data[i + 1] == '\n')
				++i;
			start = i + 1;
		}
	return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
	while(!s.empty() && isBlank(s.front()))
		s.remove_prefix(1);
	while(!s.empty() && isBlank(s.back()))
		s.remove_suffix(1);
	return s;
}

// The first word of s (removed from s).
std::string_view takeWord(std::string_view& s)
{
	s = trim(s);
	size_t n = 0;
	while(n < s.size() && !isBlank(s[n]))
		n++;
	const std::string_view w = s.substr(0, n);
	s.remove_prefix(n);
	return w;
}

bool isNumberWord(std::string_view w)
{
	if(w.empty())
		return false;
	Parser p(w.data(), w.size());
	double x;
	return p.parseDouble(x) && !p.notEOF();
}

// The file named by a texture statement of a material library ("map_Kd -s 1 1 1 wood.png"):
// options start with '-'; those given here take one word, the others take the numbers that
// follow. The rest of the line is the name, spaces included.
std::string textureFileOfMapStatement(std::string_view rest)
{
	static const char* const one_word_options[] = { "-blendu", "-blendv", "-cc", "-clamp", "-imfchan", "-type", "-texres" };
	rest = trim(rest);
	while(!rest.empty() && rest.front() == '-')
	{
		std::string_view probe = rest;
		const std::string_view option = takeWord(probe);
		bool one_word = false;
		for(const char* o : one_word_options)
			one_word = one_word || option == o;
		rest = probe;
		if(one_word)
			takeWord(rest);
		else
			while(true)
			{
				std::string_view after = rest;
				if(!isNumberWord(takeWord(after)))
					break;
				rest = after;
			}
		rest = trim(rest);
	}
	return std::string(rest);
}

bool isMapKeyword(std::string_view k)
{
	const std::string lower = StringUtils::toLowerCase(std::string(k));
	return lower.compare(0, 4, "map_") == 0 || lower == "bump" || lower == "disp" || lower == "decal" || lower == "refl" || lower == "norm";
}

std::string slashes(std::string s)
{
	for(char& c : s)
		if(c == '\\')
			c = '/';
	return s;
}

} // namespace


std::vector<std::string> listOBJFileReferences(const std::string& path)
{
	std::vector<std::string> refs;
	try
	{
		const std::string dir = FileUtils::getDirectory(path);
		std::vector<std::string> libraries;
		{
			MemMappedFile file(path);
			for(std::string_view line : textLines((const char*)file.fileData(), (size_t)file.fileSize()))
			{
				std::string_view rest = line;
				if(takeWord(rest) != "mtllib")
					continue;
				// Names are separated by spaces, but exporters also write one name with spaces in it.
				const std::string whole = slashes(std::string(trim(rest)));
				if(whole.empty())
					continue;
				if(FileUtils::fileExists(FileUtils::join(dir, whole)))
					libraries.push_back(whole);
				else
					for(std::string_view w = takeWord(rest); !w.empty(); w = takeWord(rest))
						libraries.push_back(slashes(std::string(w)));
			}
		}

		for(const std::string& library : libraries)
		{
			refs.push_back(library);
			const std::string library_path = FileUtils::join(dir, library);
			if(!FileUtils::fileExists(library_path) || FileUtils::isDirectory(library_path))
				continue;
			MemMappedFile mtl(library_path);
			// Texture names are relative to the library's folder.
			const std::string library_dir = FileUtils::getDirectory(library);
			for(std::string_view line : textLines((const char*)mtl.fileData(), (size_t)mtl.fileSize()))
			{
				std::string_view rest = line;
				if(!isMapKeyword(takeWord(rest)))
					continue;
				const std::string name = slashes(textureFileOfMapStatement(rest));
				if(!name.empty())
					refs.push_back(library_dir.empty() || name[0] == '/' ? name : library_dir + "/" + name);
			}
		}
	}
	catch(Veltra::Exception& e) // a file that could not be opened or mapped; the message names it
	{
		throw OBJLoaderExcep(e.what());
	}
	return refs;
}
