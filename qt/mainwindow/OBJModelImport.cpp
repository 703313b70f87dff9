/*
 * Turns the text of an OBJ file into a mesh, its materials and a model, and puts them into a
 * scene. readOBJModel loads the bytes and runs one OBJReader over them; it picks a handler by each
 * line's keyword, gathers positions and normals in lists, and copies them into the mesh as faces
 * name them. A face can therefore use only what stands above it in the file. Errors are thrown
 * while the nodes still belong to no scene; addImportedModel then registers them in one locked
 * step.
 */
#include "qt/mainwindow/OBJModelImport.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/Parser.h"
#include "core/StringUtils.h"
#include "sdk/HashMap.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace
{

// The most corners read of one face; the rest of a longer face line is ignored.
const int MAX_FACE_CORNERS = 256;

[[noreturn]] void fail(const std::string& text)
{
	throw Veltra::VeltraException(Veltra::String(text));
}

std::string dec(uint64_t n)
{
	return StringUtils::toString(n);
}

// The end of the data counts as a line end, so a last line without a newline is read like the
// others.
bool isLineEnd(const Parser& p)
{
	return p.eof() || p.current() == '\n' || p.current() == '\r';
}

void skipSpacesAndTabs(Parser& p)
{
	while(p.notEOF() && (p.current() == ' ' || p.current() == '\t'))
		p.advance();
}

// Past whatever is left of the line and its end ("\n", "\r" or "\r\n").
void skipRestOfLine(Parser& p)
{
	while(!isLineEnd(p))
		p.advance();
	if(p.currentIsChar('\r'))
	{
		p.advance();
		if(p.currentIsChar('\n'))
			p.advance();
	}
	else if(p.currentIsChar('\n'))
		p.advance();
}

// The view points into the file's bytes and lives no longer than they do. Reading stops at the
// first character that is not a letter; a line that starts with something else gives an empty
// keyword and is passed over.
std::string_view readKeyword(Parser& p)
{
	const uint64_t start = p.currentpos;
	while(p.notEOF() && ((p.current() >= 'a' && p.current() <= 'z') || (p.current() >= 'A' && p.current() <= 'Z')))
		p.advance();
	return std::string_view(p.text + start, (size_t)(p.currentpos - start));
}

// Reads n numbers, each after spaces and tabs; false when any of them failed (all are tried).
bool readFloats(Parser& p, float* out, int n)
{
	bool ok = true;
	for(int i = 0; i < n; ++i)
	{
		skipSpacesAndTabs(p);
		if(!p.parseFloat(out[i]))
			ok = false;
	}
	return ok;
}

// The reader's state over one file.
class OBJReader
{
public:
	explicit OBJReader(Veltra::Mesh& mesh_) : mesh(mesh_), line_num(1), current_material(-1), num_vertices(0)
	{
		for(uint32_t& uv : corner_uvs)
			uv = 0;
	}

	void read(const char* data, size_t size)
	{
		Parser p(data, size);
		while(p.notEOF())
		{
			skipSpacesAndTabs(p);
			if(p.notEOF() && p.current() != '#')
			{
				const std::string_view keyword = readKeyword(p);
				if(keyword == "usemtl")
					readMaterialName(p);
				else if(keyword == "v")
					readVector(p, "position", positions);
				else if(keyword == "vt")
					readTexCoord(p);
				else if(keyword == "vn")
					readVector(p, "normal", normals);
				else if(keyword == "f")
					readFace(p);
			}
			// Handlers stop at or before the end of their line and leave the rest to this call, so
			// a fourth number after "v" is ignored. One that crossed the end itself would put
			// line_num out of step with the file.
			skipRestOfLine(p);
			line_num++;
		}
		// Whether normals were given for all vertices or for none is known only after the last
		// face, so such an error carries no line number.
		mesh.validate();
	}

private:
	// The name ends at the first space or tab: "usemtl dark red" selects "dark".
	void readMaterialName(Parser& p)
	{
		skipSpacesAndTabs(p);
		const uint64_t start = p.currentpos;
		while(p.notEOF() && p.current() != ' ' && p.current() != '\t' && !isLineEnd(p))
			p.advance();
		useMaterial(Veltra::String(p.text + start, (size_t)(p.currentpos - start)));
	}

	void useMaterial(const Veltra::String& name)
	{
		auto found = material_indices.find(name);
		if(found != material_indices.end())
		{
			current_material = found->second;
			return;
		}
		// The size before the insert is the new index, and it has to match the name's place in the
		// mesh's list, so both are extended together. The names a, b, a give 0, 1, 0.
		current_material = (int)material_indices.size();
		material_indices.insert(name, current_material);
		mesh.addMaterialUsed(name);
	}

	// A "v" or "vn" line: three numbers; what names them in the error.
	void readVector(Parser& p, const char* what, std::vector<Veltra::Mesh::Vec3f>& list)
	{
		float x[3];
		if(!readFloats(p, x, 3))
			fail(std::string("Parse error while reading ") + what + " on line " + dec(line_num));
		list.push_back(Veltra::Mesh::Vec3f{ x[0], x[1], x[2] });
	}

	void readTexCoord(Parser& p)
	{
		float uv[2];
		if(!readFloats(p, uv, 2))
			fail("Parse error while reading tex coord on line " + dec(line_num));
		// One uv mapping, so a pair is one entry. Pair 0 stays (0, 0): the corners that name no
		// texture coordinate use it, so the file's coordinate k (counted from 1) is pair k.
		if(mesh.num_uv_mappings == 0)
		{
			mesh.num_uv_mappings = 1;
			mesh.uv_pairs.push_back(Veltra::Mesh::Vec2f{ 0.f, 0.f });
		}
		mesh.uv_pairs.push_back(Veltra::Mesh::Vec2f{ uv[0], uv[1] });
	}

	void readFace(Parser& p)
	{
		int num_corners = 0;
		// The limit also keeps the corner number inside corner_uvs.
		while(!isLineEnd(p) && num_corners < MAX_FACE_CORNERS)
		{
			skipSpacesAndTabs(p);
			// Spaces at the end of the line lead here; without this check they would be taken for
			// a corner with no number.
			if(isLineEnd(p))
				break;
			readCorner(p, num_corners);
			num_corners++;
		}
		finishFace(num_corners);
	}

	// Accepts P, P/T, P//N and P/T/N. Indices in the file count from 1, so 0 is refused before the
	// subtraction, which would wrap it round to a huge number.
	void readCorner(Parser& p, int corner)
	{
		uint32_t pos_index;
		if(!p.parseUnsignedInt(pos_index))
			fail("syntax error: no integer following 'f' (line " + dec(line_num) + ")");
		if(pos_index == 0)
			fail("Position index invalid. (index '0' out of bounds, on line " + dec(line_num) + ")");
		pos_index--;

		// A corner without a texture coordinate gets the (0, 0) pair, never what an earlier
		// face left at this corner.
		corner_uvs[corner] = 0;
		bool has_normal = false;
		uint32_t normal_index = 0;
		if(p.currentIsChar('/'))
		{
			p.advance();
			uint32_t uv_index;
			// No number here is not an error: in "1//3" the second slash follows at once, and the
			// corner keeps pair 0.
			if(p.parseUnsignedInt(uv_index))
			{
				if(uv_index == 0)
					fail("Invalid tex coord index. (index '0' out of bounds, on line " + dec(line_num) + ")");
				corner_uvs[corner] = uv_index; // pair 0 is the (0, 0) pair
			}
			if(p.currentIsChar('/'))
			{
				p.advance();
				if(!p.parseUnsignedInt(normal_index))
					fail("syntax error: no integer following '/' (line " + dec(line_num) + ")");
				if(normal_index == 0)
					fail("Invalid normal index. (index '0' out of bounds, on line " + dec(line_num) + ")");
				normal_index--;
				has_normal = true;
			}
		}

		// Checked against the positions read so far. The message gives the index after the
		// subtraction, so "5" with four positions is reported as '4'.
		if(pos_index >= positions.size())
			fail("Position index invalid. (index '" + dec(pos_index) + "' out of bounds, on line " + dec(line_num) + ")");
		if(has_normal && normal_index >= normals.size())
			fail("Normal index invalid. (index '" + dec(normal_index) + "' out of bounds, on line " + dec(line_num) + ")");

		// Either branch adds exactly one position to the mesh, which finishFace relies on when it
		// numbers the corners.
		if(has_normal)
			mesh.addVertex(positions[pos_index], normals[normal_index]);
		else
			mesh.vert_positions.push_back(positions[pos_index]);
	}

	void finishFace(int num_corners)
	{
		if(num_corners < 3)
			fail("Invalid number of vertices in face: " + dec((uint64_t)num_corners) + " (line " + dec(line_num) + ")");
		// Made only when a face needs it, so a file that names a material before its first face
		// gets no "default".
		if(current_material < 0)
			useMaterial(Veltra::String("default"));

		// The corners are already in the mesh as its last vertices, and w is the first of them.
		// After one quad w is 4, and the next quad is made of 4 to 7.
		const uint32_t w = num_vertices;
		const uint32_t material = (uint32_t)current_material;
		if(num_corners == 3)
		{
			const uint32_t v[3] = { w, w + 1, w + 2 };
			mesh.addTriangle(v, corner_uvs, material);
		}
		else if(num_corners == 4)
		{
			const uint32_t v[4] = { w, w + 1, w + 2, w + 3 };
			mesh.addQuad(v, corner_uvs, material);
		}
		else
			for(int i = 2; i < num_corners; ++i)
			{
				// A fan around the first corner, n - 2 triangles for n corners. Six corners from w
				// = 10 give (10, 11, 12), (10, 12, 13), (10, 13, 14) and (10, 14, 15).
				const uint32_t v[3] = { w, w + (uint32_t)i - 1, w + (uint32_t)i };
				const uint32_t uv[3] = { corner_uvs[0], corner_uvs[i - 1], corner_uvs[i] };
				mesh.addTriangle(v, uv, material);
			}
		num_vertices = w + (uint32_t)num_corners;
	}

	Veltra::Mesh& mesh;
	uint64_t line_num;
	std::vector<Veltra::Mesh::Vec3f> positions;
	std::vector<Veltra::Mesh::Vec3f> normals;
	HashMap<Veltra::String, int> material_indices;
	int current_material; // -1 until a material is in force
	uint32_t corner_uvs[MAX_FACE_CORNERS]; // texture-coordinate index of each corner of the face being read
	// Vertices of the finished faces. It equals the mesh's own count between faces, provided the
	// mesh was empty at the start.
	uint32_t num_vertices;
};

} // namespace


ImportedOBJModel readOBJModel(const std::string& path)
{
	std::vector<unsigned char> bytes;
	try
	{
		FileUtils::readEntireFileToBytes(path, bytes);
	}
	catch(Veltra::Exception& e)
	{
		// A file that cannot be read is reported with the same exception type as a parse error.
		throw Veltra::VeltraException(Veltra::String(e.what()));
	}

	ImportedOBJModel imported;
	imported.mesh_node = new Veltra::SceneNodeMesh();
	imported.mesh_node->mesh = new Veltra::Mesh();
	OBJReader reader(*imported.mesh_node->mesh);
	reader.read((const char*)bytes.data(), bytes.size());
	imported.mesh_node->normal_smoothing = true;
	imported.mesh_node->setDirtyFlags(1);

	imported.model = new Veltra::SceneNodeModel();
	imported.model->keyframes.push_back(Veltra::KeyFrame()); // at the origin, time 0, no rotation
	imported.model->rotation = new Veltra::MatrixRotation();
	// Same order as used_materials, so a triangle's material index also picks its node here.
	for(const Veltra::String& name : imported.mesh_node->mesh->used_materials)
		imported.materials.push_back(makeDefaultMaterialNode(name));
	return imported;
}


void addImportedModel(Veltra::SceneNodeRoot& root, const ImportedOBJModel& imported)
{
	// Held until the model is in as well, so a thread that takes this mutex never finds the mesh
	// or materials without the model.
	Lock lock(root.mutex);
	root.addNode(imported.mesh_node);
	root.added_node_count++;

	Veltra::SceneNodeModel& model = *imported.model;
	model.geometry = imported.mesh_node;
	// Read after addNode, so that it is the UID the mesh node has in this scene.
	model.geometry_uid = imported.mesh_node->getUID();
	for(const Reference<Veltra::SceneNodeMaterial>& material : imported.materials)
	{
		root.addNode(material);
		root.added_node_count++;
		// The two lists grow together and keep the mesh's material order, on which the material
		// indices of its faces depend.
		model.materials.push_back(material);
		model.material_uids.push_back(material->getUID());
	}
	model.setDirtyFlags(1);
	// Added last, when everything it refers to is already in the root.
	root.addNode(imported.model);
	root.added_node_count++;
}


Reference<Veltra::SceneNodeModel> importOBJModel(const std::string& path, const Reference<Veltra::SceneNodeRoot>& root)
{
	const ImportedOBJModel imported = readOBJModel(path);
	addImportedModel(*root, imported);
	return imported.model;
}


Reference<Veltra::SceneNodeMaterial> makeDefaultMaterialNode(const Veltra::String& name)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	// Every call makes its own material and spectrum, so changing one imported material leaves the
	// others alone.
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0.8, 0.8, 0.8, 2.2));
	Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(diffuse);
	node->setName(name);
	return node;
}
