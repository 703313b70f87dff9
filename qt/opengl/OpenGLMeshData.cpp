/*
 * Turns meshes into interleaved vertex data, index arrays and material batches, and puts them into
 * GL buffers. For a loaded mesh, buildMeshData does the CPU work without touching GL, and
 * uploadMeshData then moves the result to GL and frees the CPU copy. Simple meshes skip that
 * split: buildFromArrays interleaves and uploads in one call. Either way the mesh ends up with a
 * vertex array, an index buffer and an index type, which must exist before bindForDrawing is
 * called. Batch offsets are in bytes, so they have to match the final index type.
 */
#include "qt/opengl/OpenGLMeshData.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"

#include "sdk/Mesh.h"
#include "core/Exception.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Expects components from -1 to 1. x fills bits 0 to 9, y bits 10 to 19 and z bits 20 to 29, with
// the top two bits left zero. For example (0, 0, -1) gives -511, which is 0x201 in ten bits, and
// so 0x20100000.
uint32_t packNormal(float x, float y, float z)
{
	// The cast goes through a signed integer because converting a negative float straight to
	// unsigned is undefined. The mask removes the sign bits that would otherwise spill into the
	// neighbouring components.
	const auto component = [](float c) { return (uint32_t)(int32_t)(c * 511.f) & 0x3FFu; };
	return component(x) | (component(y) << 10) | (component(z) << 20);
}

namespace
{

typedef Veltra::Mesh::Vec2f MeshUV;

// Writes one interleaved vertex of the parts present.
class VertexWriter
{
public:
	VertexWriter(const Veltra::Mesh& mesh_, bool normals_, bool uvs_, bool half_uvs_, bool colours_)
		: mesh(mesh_), normals(normals_), uvs(uvs_), half_uvs(half_uvs_), colours(colours_)
	{
		// Positions, packed normals, half UVs and colours together take 12 + 4 + 4 + 12 = 32
		// bytes, or 36 with full float UVs. Every part is a multiple of four bytes.
		stride = 12 + (normals ? 4 : 0) + (uvs ? (half_uvs ? 4 : 8) : 0) + (colours ? 12 : 0);
	}

	// Fills exactly stride bytes at dst and does not check v, so callers must keep it in range.
	// The UV is passed in because the two build paths find it differently.
	void write(uint8_t* dst, uint32_t v, const MeshUV& uv) const
	{
		std::memcpy(dst, &mesh.vert_positions[v], 12);
		dst += 12;
		if(normals)
		{
			const Veltra::Mesh::Vec3f& n = mesh.vert_normals[v];
			const uint32_t packed = packNormal(n.x, n.y, n.z);
			std::memcpy(dst, &packed, 4);
			dst += 4;
		}
		if(uvs)
		{
			if(half_uvs)
			{
				const half h[2] = {half(uv.x), half(uv.y)};
				std::memcpy(dst, h, 4);
				dst += 4;
			}
			else
			{
				std::memcpy(dst, &uv, 8);
				dst += 8;
			}
		}
		if(colours)
			std::memcpy(dst, &mesh.vert_colours[v], 12);
	}

	// Held by reference, so the mesh must outlive the writer.
	const Veltra::Mesh& mesh;
	bool normals, uvs, half_uvs, colours;
	uint32_t stride;
};

// Appends the indices of one primitive's material run bookkeeping: starts a batch when the
// material changes.
struct BatchBuilder
{
	// Must be called before the primitive's own indices are appended, with index_pos as the number
	// of indices so far. Offsets are counted at four bytes per index until the final type is
	// known.
	void primitive(uint32_t material, size_t index_pos)
	{
		if(batches.empty() || batches.back().material_index != material)
		{
			close(index_pos);
			batches.push_back(DrawBatch{material, (uint32_t)(index_pos * 4), 0});
		}
	}
	// Sets the length of the last batch from where it began. With batches starting at indices 0
	// and 6 and 15 indices in all, close(6) gives 6, and close(15) gives 15 - 24 / 4 = 9. It has
	// to be called once more at the end, or the last batch keeps a count of 0.
	void close(size_t index_pos)
	{
		if(!batches.empty())
			batches.back().index_count = (uint32_t)(index_pos - batches.back().offset_bytes / 4);
	}
	std::vector<DrawBatch> batches;
};

// Stable counting sort of primitives by material index.
template <class Prim>
std::vector<const Prim*> sortByMaterial(const Veltra::Vector<Prim>& prims, uint32_t num_materials)
{
	// Counts go one place up, so that the running sum turns them into start positions. For
	// materials 1, 0, 1 the array is 0, 1, 2 and then 0, 1, 3: material 0 starts at 0 and material
	// 1 at 1. Each material index must be below num_materials.
	std::vector<size_t> starts(num_materials + 1, 0);
	for(const Prim& p : prims)
		starts[p.material_index + 1]++;
	for(uint32_t m = 0; m < num_materials; ++m)
		starts[m + 1] += starts[m];
	std::vector<const Prim*> sorted(prims.size());
	for(const Prim& p : prims)
		sorted[starts[p.material_index]++] = &p;
	return sorted;
}

} // namespace

// Chooses between two paths. The direct one keeps the vertices and primitives in their order; the
// other sorts primitives by material and splits vertices that are used with different UVs. Throws
// on a mesh without primitives and on vertex indices out of range.
OpenGLMeshDataRef OpenGLEngine::buildMeshData(const Veltra::Mesh& mesh)
{
	const auto& V = mesh.vert_positions;
	const auto& P = mesh.uv_pairs;
	const auto& T = mesh.triangles;
	const auto& Q = mesh.quads;
	// The UV pairs of one vertex lie next to each other, one per mapping, so index * k is its pair
	// in the first mapping, the only one used here. 64 bits keep that product from wrapping.
	const uint64_t k = mesh.num_uv_mappings;
	const uint64_t num_verts = V.size();

	if(T.empty() && Q.empty())
		throw Veltra::Exception("Mesh empty.");

	const bool single_pair = P.size() == 1;
	// A single (0, 0) pair counts as having no UVs, so it takes no room in the vertices.
	const bool uvs = k != 0 && !(single_pair && P[0].x == 0 && P[0].y == 0);
	bool half_uvs = true;
	// Written as a negated test so that a NaN also fails it and selects full floats. Up to 10, a
	// half float still resolves steps of 1/128.
	for(const MeshUV& uv : P)
		if(!(std::fabs(uv.x) <= 10.f && std::fabs(uv.y) <= 10.f))
		{
			half_uvs = false;
			break;
		}
	const VertexWriter writer(mesh, !mesh.vert_normals.empty(), uvs, half_uvs, !mesh.vert_colours.empty());
	const uint32_t S = writer.stride;

	OpenGLMeshDataRef data = new OpenGLMeshData();
	std::vector<uint32_t> indices;
	indices.reserve(3 * T.size() + 6 * Q.size());

	// Material runs and the count of referenced materials decide between the paths.
	uint32_t max_material = 0;
	uint64_t num_runs = 0;
	{
		bool first = true;
		uint32_t prev = 0;
		const auto visit = [&](uint32_t m) {
			max_material = std::max(max_material, m);
			// The first flag is needed because prev starts at 0, which would hide a first run of
			// material 0.
			if(first || m != prev)
				num_runs++;
			first = false;
			prev = m;
		};
		for(const auto& t : T)
			visit(t.material_index);
		for(const auto& q : Q)
			visit(q.material_index);
	}
	const uint64_t num_materials = (uint64_t)max_material + 1;

	bool uv_indices_match = true;
	// With one pair or none, each vertex has the same UV whatever its index, so nothing would have
	// to be split.
	if(k != 0 && !single_pair)
	{
		for(const auto& t : T)
			uv_indices_match = uv_indices_match && std::memcmp(t.vertex_indices, t.uv_indices, sizeof(t.uv_indices)) == 0;
		for(const auto& q : Q)
			uv_indices_match = uv_indices_match && std::memcmp(q.vertex_indices, q.uv_indices, sizeof(q.uv_indices)) == 0;
	}
	// After sorting, a material can still need two batches, one for triangles and one for quads,
	// hence the factor of two. Materials 0, 1, 0, 1, 0 make 5 runs against a limit of 4, so that
	// mesh is sorted.
	const bool direct = uv_indices_match && num_runs <= 2 * num_materials;

	BatchBuilder batches;
	uint64_t num_out_verts = 0;
	if(direct)
	{
		// Bad indices must never reach the GL: checked here as on the sorting path.
		const auto check = [&](const uint32_t* v, int n) {
			for(int c = 0; c < n; ++c)
				if(v[c] >= num_verts)
					throw Veltra::Exception("vert index out of bounds");
		};
		for(const auto& t : T)
		{
			check(t.vertex_indices, 3);
			batches.primitive(t.material_index, indices.size());
			indices.insert(indices.end(), {t.vertex_indices[0], t.vertex_indices[1], t.vertex_indices[2]});
		}
		for(const auto& q : Q)
		{
			check(q.vertex_indices, 4);
			batches.primitive(q.material_index, indices.size());
			const uint32_t* v = q.vertex_indices;
			// The quad is cut along the diagonal from v[0] to v[2], and both triangles keep its
			// winding.
			indices.insert(indices.end(), {v[0], v[1], v[2], v[0], v[2], v[3]});
		}

		data->vertex_data.resizeNoCopy(num_verts * S);
		for(uint64_t i = 0; i < num_verts; ++i)
		{
			// A vertex that no primitive uses may lie beyond the UV pairs: it gets (0, 0).
			MeshUV uv{0, 0};
			if(uvs)
			{
				if(single_pair)
					uv = P[0];
				else if(i * k < P.size())
					uv = P[i * k];
			}
			writer.write(data->vertex_data.data() + i * S, (uint32_t)i, uv);
		}
		num_out_verts = num_verts;
	}
	else
	{
		const std::vector<const Veltra::Triangle*> sorted_tris = sortByMaterial(T, (uint32_t)num_materials);
		const std::vector<const Veltra::Quad*> sorted_quads = sortByMaterial(Q, (uint32_t)num_materials);

		// Remembers the first copy written of a source vertex. The index is signed and 64 bits
		// wide, so -1 can mean not written yet beside all 32-bit indices.
		struct Slot
		{
			MeshUV uv;
			int64_t new_index;
		};
		std::vector<Slot> slots(num_verts, Slot{{0, 0}, -1});
		AlignedVector<uint8_t, 16>& out = data->vertex_data; // grows as vertices are emitted
		// Only a starting size, since splitting can produce more vertices than the mesh has.
		out.reserve(num_verts * S);

		const auto corner = [&](uint32_t v, uint32_t t) -> uint32_t {
			if(v >= num_verts)
				throw Veltra::Exception("vert index out of bounds");
			MeshUV uv{0, 0};
			if(uvs)
			{
				if((uint64_t)t * k >= P.size())
					throw Veltra::Exception("UV index out of bounds");
				uv = P[(uint64_t)t * k];
			}
			Slot& slot = slots[v];
			// If vertex 7 comes with UVs A, B, B, A, it gets new indices 0, 1, 2, 0: A is found
			// again, but each B makes another copy.
			if(slot.new_index >= 0 && slot.uv.x == uv.x && slot.uv.y == uv.y)
				return (uint32_t)slot.new_index;
			// A vertex met with another UV is split; only its first UV is ever shared.
			const uint32_t new_index = (uint32_t)num_out_verts++;
			if(slot.new_index < 0)
				slot = Slot{uv, new_index};
			out.resize(out.size() + S);
			// The address is taken after the resize, which may have moved the storage.
			writer.write(out.data() + out.size() - S, v, uv);
			return new_index;
		};

		for(const Veltra::Triangle* t : sorted_tris)
		{
			batches.primitive(t->material_index, indices.size());
			uint32_t n[3];
			for(int c = 0; c < 3; ++c)
				n[c] = corner(t->vertex_indices[c], t->uv_indices[c]);
			indices.insert(indices.end(), {n[0], n[1], n[2]});
		}
		for(const Veltra::Quad* q : sorted_quads)
		{
			batches.primitive(q->material_index, indices.size());
			uint32_t n[4];
			for(int c = 0; c < 4; ++c)
				n[c] = corner(q->vertex_indices[c], q->uv_indices[c]);
			indices.insert(indices.end(), {n[0], n[1], n[2], n[0], n[2], n[3]});
		}
	}
	// Has to come before the offsets are narrowed below, because close() assumes four bytes per
	// index.
	batches.close(indices.size());
	data->batches = std::move(batches.batches);

	// Layout: position, normal, UV, colour, all in one stride.
	const uint32_t normal_offset = 12;
	// These must follow the order in which VertexWriter::write lays out the parts. With normals,
	// half UVs and colours they are 12, 16 and 20.
	const uint32_t uv_offset = 12 + (writer.normals ? 4 : 0);
	const uint32_t colour_offset = uv_offset + (uvs ? (half_uvs ? 4 : 8) : 0);
	// Absent parts are listed as disabled instead of being left out, so the later ones keep their
	// positions. The packed normal needs four components in this format, and normalising maps 511
	// back to 1.
	data->vertex_layout.attributes = {
		{true, 3, GL_FLOAT, false, S, 0, false, nullptr},
		{writer.normals, 4, GL_INT_2_10_10_10_REV, true, S, normal_offset, false, nullptr},
		{uvs, 2, (uint32_t)(half_uvs ? GL_HALF_FLOAT : GL_FLOAT), false, S, uv_offset, false, nullptr},
		{writer.colours, 3, GL_FLOAT, false, S, colour_offset, false, nullptr}};
	data->uvs_present = uvs;
	data->normals_present = writer.normals;
	data->vert_colours_present = writer.colours;

	// The narrowest index type the vertex count allows; offsets follow the index size.
	if(num_out_verts < 256)
	{
		data->indices_8.assign(indices.begin(), indices.end());
		for(DrawBatch& b : data->batches)
			b.offset_bytes /= 4;
		data->index_type = GL_UNSIGNED_BYTE;
	}
	else if(num_out_verts < 65536)
	{
		data->indices_16.assign(indices.begin(), indices.end());
		for(DrawBatch& b : data->batches)
			b.offset_bytes /= 2;
		data->index_type = GL_UNSIGNED_SHORT;
	}
	else
	{
		data->indices_32 = std::move(indices);
		data->index_type = GL_UNSIGNED_INT;
	}

	data->bounds_min = Vec4f(mesh.aabb[0], mesh.aabb[1], mesh.aabb[2], 1.f);
	data->bounds_max = Vec4f(mesh.aabb[3], mesh.aabb[4], mesh.aabb[5], 1.f);
	return data;
}

// Needs a current GL context and can run only once per build, since the CPU arrays are empty
// afterwards. It relies on buildMeshData having filled just one index array.
void OpenGLEngine::uploadMeshData(OpenGLMeshData& data)
{
	data.vertex_buffer = new GLBuffer(data.vertex_data.data(), data.vertex_data.size(), GL_ARRAY_BUFFER);
	if(!data.indices_8.empty())
		data.index_buffer = new GLBuffer(data.indices_8.data(), data.indices_8.size(), GL_ELEMENT_ARRAY_BUFFER);
	else if(!data.indices_16.empty())
		data.index_buffer = new GLBuffer(data.indices_16.data(), data.indices_16.size() * 2, GL_ELEMENT_ARRAY_BUFFER);
	else
		data.index_buffer = new GLBuffer(data.indices_32.data(), data.indices_32.size() * 4, GL_ELEMENT_ARRAY_BUFFER);
	data.vertex_array = new GLVertexArray(data.vertex_buffer, data.vertex_layout);

	// The GL holds the data now.
	data.vertex_data.clearAndFreeMem();
	// Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
	std::vector<uint32_t>().swap(data.indices_32);
	std::vector<uint16_t>().swap(data.indices_16);
	std::vector<uint8_t>().swap(data.indices_8);
}

// The normals and UVs must each be empty or at least as long as the positions, and the indices are
// used unchecked. Instance buffers have to be set before the call, because the vertex array is
// built here.
void OpenGLMeshData::buildFromArrays(const std::vector<Vec3f>& positions, const std::vector<Vec3f>& normals,
	const std::vector<Vec2f>& uvs, const std::vector<uint32_t>& indices)
{
	const size_t n = positions.size();
	uvs_present = !uvs.empty();
	normals_present = !normals.empty();
	batches = {DrawBatch{0, 0, (uint32_t)indices.size()}};

	// Starting from infinities lets the first point set both bounds. Without positions they stay
	// inverted, with the minimum above the maximum.
	const float inf = std::numeric_limits<float>::infinity();
	bounds_min = Vec4f(inf, inf, inf, 1.f);
	bounds_max = Vec4f(-inf, -inf, -inf, 1.f);
	for(const Vec3f& p : positions)
	{
		bounds_min = Vec4f(std::min(bounds_min.x, p.x), std::min(bounds_min.y, p.y), std::min(bounds_min.z, p.z), 1.f);
		bounds_max = Vec4f(std::max(bounds_max.x, p.x), std::max(bounds_max.y, p.y), std::max(bounds_max.z, p.z), 1.f);
	}

	// Eight floats per vertex, 32 bytes. Missing normals or UVs stay zero, and their attributes
	// remain enabled below.
	std::vector<float> interleaved(n * 8, 0.f);
	for(size_t i = 0; i < n; ++i)
	{
		float* v = &interleaved[i * 8];
		v[0] = positions[i].x; v[1] = positions[i].y; v[2] = positions[i].z;
		if(normals_present)
		{
			v[3] = normals[i].x; v[4] = normals[i].y; v[5] = normals[i].z;
		}
		if(uvs_present)
		{
			v[6] = uvs[i].x; v[7] = uvs[i].y;
		}
	}
	vertex_buffer = new GLBuffer(interleaved.data(), interleaved.size() * 4, GL_ARRAY_BUFFER);
	index_buffer = new GLBuffer(indices.data(), indices.size() * 4, GL_ELEMENT_ARRAY_BUFFER);
	index_type = GL_UNSIGNED_INT;

	VertexLayout layout;
	layout.attributes = {
		{true, 3, GL_FLOAT, false, 32, 0, false, nullptr},
		{true, 3, GL_FLOAT, false, 32, 12, false, nullptr},
		{true, 2, GL_FLOAT, false, 32, 24, false, nullptr},
		{false, 3, GL_FLOAT, false, 32, 0, false, nullptr}};
	// A matrix attribute takes four vec4 entries, one per column, at offsets 0, 16, 32 and 48 of
	// each 64-byte matrix.
	if(instance_matrix_buffer)
		for(uint32_t c = 0; c < 4; ++c)
			layout.attributes.push_back({true, 4, GL_FLOAT, false, 64, 16 * c, true, instance_matrix_buffer});
	if(instance_colour_buffer)
		layout.attributes.push_back({true, 4, GL_FLOAT, false, 16, 0, true, instance_colour_buffer});
	vertex_array = new GLVertexArray(vertex_buffer, layout);
}

void OpenGLMeshData::bindForDrawing() const
{
	// The index buffer binding belongs to the bound vertex array, so the vertex array must come
	// first, or the index buffer would be attached to the one bound before.
	glBindVertexArray(vertex_array->gl_name);
	index_buffer->bind();
}
