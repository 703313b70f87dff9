#include "exporters/max/source/export/SceneObject.h"

#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Node.h"

#include "sdk/VeltraException.h"

#include <cmath>
#include <cstdio>

namespace VeltraMax
{

namespace
{

using Vec3f = Veltra::Mesh::Vec3f;
using Vec2f = Veltra::Mesh::Vec2f;

bool isFinite(const MaxSDK::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The renderer takes scene coordinates within +-1e15 m. A vertex past that would fail the whole
// render with an error about a merged mesh that names no host object: the node's export fails
// instead, and its warning names the node. Called after validate, which computed the box.
void checkMeshExtent(const Veltra::Mesh& mesh)
{
	constexpr float LIMIT = 1e15f;
	if(std::fabs(mesh.aabb[0]) <= LIMIT && std::fabs(mesh.aabb[1]) <= LIMIT && std::fabs(mesh.aabb[2]) <= LIMIT && std::fabs(mesh.aabb[3]) <= LIMIT &&
		std::fabs(mesh.aabb[4]) <= LIMIT && std::fabs(mesh.aabb[5]) <= LIMIT)
		return;
	for(size_t i = 0; i < mesh.vert_positions.size(); ++i)
	{
		const Vec3f& p = mesh.vert_positions[i];
		if(std::fabs(p.x) <= LIMIT && std::fabs(p.y) <= LIMIT && std::fabs(p.z) <= LIMIT)
			continue;
		char text[256]; // room for the longest index and coordinates: the message is never cut
		std::snprintf(text, sizeof(text), "Vertex %zu lies at (%g, %g, %g) m, outside the supported scene extent (coordinates within +-1e15 m); move or scale it.",
			i, p.x, p.y, p.z);
		throw Veltra::VeltraException(text);
	}
}

// Number of changes of the smoothing word from face to face, starting from 0. Words are compared
// whole: faces of groups 0, 0, 1, 1 change once, 1, 1, 0, 0 twice.
template <class GroupOf> size_t countSmoothingChanges(int num_faces, GroupOf group_of)
{
	size_t changes = 0;
	MaxSDK::DWORD previous = 0;
	for(int f = 0; f < num_faces; ++f)
	{
		const MaxSDK::DWORD group = group_of(f);
		if(group != previous)
			++changes;
		previous = group;
	}
	return changes;
}

// Unit normal of a host polygon, (0, 0, 1) when it has no area.
template <class PositionOf> MaxSDK::Point3 faceNormal(int degree, PositionOf position_of)
{
	MaxSDK::Point3 n;
	for(int i = 0; i < degree; ++i)
	{
		const MaxSDK::Point3 a = position_of(i);
		const MaxSDK::Point3 b = position_of((i + 1) % degree);
		n.x += (a.y - b.y) * (a.z + b.z);
		n.y += (a.z - b.z) * (a.x + b.x);
		n.z += (a.x - b.x) * (a.y + b.y);
	}
	const float length = n.Length();
	if(!(length > 0.f) || !std::isfinite(length))
		return MaxSDK::Point3(0.f, 0.f, 1.f);
	return n / length;
}

// The host's normals are not checked for finiteness by the SDK: a zero or non-finite one is
// replaced by its face's normal.
template <class PositionOf> Vec3f exportNormal(const MaxSDK::Point3& n, int degree, PositionOf position_of)
{
	if(isFinite(n) && n.Length() > 0.f)
		return Vec3f{ n.x, n.y, n.z };
	const MaxSDK::Point3 f = faceNormal(degree, position_of);
	return Vec3f{ f.x, f.y, f.z };
}

Vec3f scaled(const MaxSDK::Point3& p, double scale)
{
	return Vec3f{ (float)(p.x * scale), (float)(p.y * scale), (float)(p.z * scale) };
}

Vec2f exportUV(const MaxSDK::UVVert& uv)
{
	if(!std::isfinite(uv.x) || !std::isfinite(uv.y))
		return Vec2f{ 0.f, 0.f };
	return Vec2f{ uv.x, uv.y };
}

// Map channel k + 1 gives mapping k, up to the highest usable channel; a channel that is absent
// or unusable between gives (0, 0) pairs, so that a texture's channel always names its mapping.
template <class Usable> std::vector<bool> usableChannels(Usable usable)
{
	std::vector<bool> channels;
	for(int mp = 1; mp < MaxSDK::MAX_MESHMAPS; ++mp)
		if(usable(mp))
		{
			channels.resize(mp, false);
			channels[mp - 1] = true;
		}
	return channels;
}

// The vertices of an explicit-normals conversion: one SDK vertex per normal of the mesh's
// normals record (or of a temporary one, dropped again at the end), written at the first corner
// that uses it, one bit per normal.
template <class HostMesh, class NormalSpec> class NormalVertices
{
public:
	NormalVertices(HostMesh& host, NormalSpec* own, Veltra::Mesh& out, double scale)
	:	host(host),
		out(out),
		spec(own),
		scale(scale),
		temporary(own == nullptr)
	{
		if(temporary)
		{
			host.SpecifyNormals();
			spec = host.GetSpecifiedNormals();
			spec->SetDisplayLength(10.f);
		}
		spec->SetParent(&host);
		spec->CheckNormals();
		count = spec->GetNumNormals();
		out.vert_positions.resize(count, Vec3f{ 0.f, 0.f, 0.f });
		out.vert_normals.resize(count, Vec3f{ 0.f, 0.f, 0.f });
		written.assign(count, false);
	}
	~NormalVertices()
	{
		if(temporary)
		{
			spec->ClearAndFree();
			host.ClearSpecifiedNormals();
		}
	}
	bool isValid(int id) const { return id >= 0 && id < count; }
	// Writes vertex id at its first use: the corner's position and the normal.
	template <class PositionOf> void write(int id, const MaxSDK::Point3& position, int degree, PositionOf position_of)
	{
		if(written[id])
			return;
		written[id] = true;
		out.vert_positions[id] = scaled(position, scale);
		out.vert_normals[id] = exportNormal(spec->Normal(id), degree, position_of);
	}

	HostMesh& host;
	Veltra::Mesh& out;
	NormalSpec* spec;
	double scale;
	bool temporary;
	int count = 0;
	std::vector<bool> written;
};

template <int N, class Record> Record makeFace(const uint32_t* vertices, uint32_t& uv_counter, uint32_t material)
{
	Record r;
	for(int i = 0; i < N; ++i)
	{
		r.vertex_indices[i] = vertices[i];
		r.uv_indices[i] = uv_counter++;
	}
	r.material_index = material;
	return r;
}

// Appends a triangle or quad over corners, with running UV indices from uv_counter.
void emitFace(Veltra::Mesh& out, const uint32_t* vertices, int count, uint32_t& uv_counter, uint32_t material)
{
	if(count == 3)
		out.triangles.push_back(makeFace<3, Veltra::Triangle>(vertices, uv_counter, material));
	else
		out.quads.push_back(makeFace<4, Veltra::Quad>(vertices, uv_counter, material));
}

// Calls emit(corners, count) with the polygon's corners when it has three or four, else with each
// of its triangles.
template <class Emit> void splitPolygon(const MaxSDK::MNFace& face, MaxSDK::Tab<int>& fan, Emit emit)
{
	static const int corners[4] = { 0, 1, 2, 3 };
	if(face.deg == 3 || face.deg == 4)
	{
		emit(corners, face.deg);
		return;
	}
	face.GetTriangles(fan);
	for(int i = 0; i + 2 < fan.Count(); i += 3)
		emit(&fan[i], 3);
}

} // namespace

Scene_Object::Scene_Object(MaxSDK::AnimHandle node_handle)
:	nodeHandle(node_handle),
	useCount(0),
	settled(false)
{}

Scene_Object::~Scene_Object() {}

void Scene_Object::clear(VM_Scene_Interface& scene)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	if(!root.isNull())
	{
		for(Model_Entry& entry : models)
			if(!entry.model.isNull() && !entry.model->geometry.isNull())
				root->removeNode(entry.model->geometry.getPointer());
		for(Veltra::SceneNodeRef& material : materials)
			if(!material.isNull())
				root->removeNode(material.getPointer());
	}
	models.clear();
	materials.clear();
	useCount = 0;
	settled = false;
	validity.SetEmpty();
}

void Scene_Object::update(VM_Scene_Interface& scene)
{
	const Scene_Time& time = *scene.getTimeSamples();
	if(time.coveredBy(validity))
		return;
	clear(scene);
	MaxSDK::INode* node = dynamic_cast<MaxSDK::INode*>(MaxSDK::Animatable::GetAnimByHandle(nodeHandle));
	if(!node)
		return;
	const MaxSDK::TimeValue t = time.shutterOpen;
	MaxSDK::Object* object = node->EvalWorldState(t, MaxSDK::TRUE).obj;
	if(!object)
		return;
	validity = object->ObjectValidity(t);

	// Plug-in objects, host lights and particle systems are exported by their own code; a
	// camera gives nothing, and neither does an object of no kind known here.
	if(VM_Object_Interface* plugin = static_cast<VM_Object_Interface*>(object->GetInterface((MaxSDK::ULONG)VM_OBJECT_INTERFACE_ID)))
	{
		exportPluginObject(scene, *plugin, node);
		time.widen(validity);
		return;
	}
	if(object->SuperClassID() == MaxSDK::LIGHT_CLASS_ID)
	{
		exportHostLight(scene, object, node, t);
		time.widen(validity);
		return;
	}
	if(object->IsParticleSystem())
	{
		exportParticles(scene, object, node, t);
		time.widen(validity);
		return;
	}
	if(object->SuperClassID() == MaxSDK::CAMERA_CLASS_ID)
		return;
	if(object->CanConvertToType(MaxSDK::polyObjectClassID))
	{
		MaxSDK::Object* converted = object->ConvertToType(t, MaxSDK::polyObjectClassID);
		if(MaxSDK::PolyObject* poly = dynamic_cast<MaxSDK::PolyObject*>(converted))
		{
			bool normal_smoothing = false;
			Veltra::MeshRef mesh;
			try
			{
				mesh = convertPolyMesh(scene, poly->GetMesh(), normal_smoothing);
			}
			catch(...)
			{
				if(converted != object)
					converted->DeleteThis();
				throw;
			}
			addMeshEntry(scene, node, mesh, normal_smoothing);
		}
		if(converted && converted != object)
			converted->DeleteThis();
	}
	else if(object->CanConvertToType(MaxSDK::triObjectClassID))
	{
		MaxSDK::Object* converted = object->ConvertToType(t, MaxSDK::triObjectClassID);
		if(MaxSDK::TriObject* tri = dynamic_cast<MaxSDK::TriObject*>(converted))
		{
			Veltra::MeshRef mesh;
			try
			{
				mesh = convertMesh(scene, tri->GetMesh());
			}
			catch(...)
			{
				if(converted != object)
					converted->DeleteThis();
				throw;
			}
			// The triangle road leaves the mesh node's smoothing at the SDK's default.
			if(!mesh.isNull())
				addMeshEntry(scene, node, mesh, false);
		}
		if(converted && converted != object)
			converted->DeleteThis();
	}
	else
		return;

	applyModifiers(scene, node);
	time.widen(validity);
}

void Scene_Object::addMeshEntry(VM_Scene_Interface& scene, MaxSDK::INode* node, const Veltra::MeshRef& mesh, bool normal_smoothing)
{
	Model_Entry entry;
	Veltra::SceneNodeMeshRef mesh_node;
	scene.makeMeshModel(mesh_node, entry.model, mesh, node, 0);
	if(!mesh_node.isNull())
		mesh_node->normal_smoothing = normal_smoothing;
	models.push_back(entry);
}

void Scene_Object::applyModifiers(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	MaxSDK::Object* object = node->GetObjectRef();
	while(object && object->SuperClassID() == MaxSDK::GEN_DERIVOB_CLASS_ID)
	{
		MaxSDK::IDerivedObject* derived = dynamic_cast<MaxSDK::IDerivedObject*>(object);
		if(!derived)
			break;
		for(int i = 0; i < derived->NumModifiers(); ++i)
		{
			MaxSDK::Modifier* modifier = derived->GetModifier(i);
			VM_Modifier_Interface* options =
				modifier ? static_cast<VM_Modifier_Interface*>(modifier->GetInterface((MaxSDK::ULONG)VM_MODIFIER_INTERFACE_ID)) : nullptr;
			if(!options)
				continue;
			options->beginModify(scene);
			for(Model_Entry& entry : models)
			{
				Veltra::SceneNodeRef model = entry.model;
				options->modifyNode(model, scene);
			}
			options->endModify(scene);
		}
		object = derived->GetObjRef();
	}
}

Veltra::MeshRef Scene_Object::convertPolyMesh(VM_Scene_Interface& scene, MaxSDK::MNMesh& mm, bool& normal_smoothing)
{
	Veltra::MeshRef out = new Veltra::Mesh();
	const int num_faces = mm.FNum();
	const std::vector<bool> channels = usableChannels([&](int mp) {
		MaxSDK::MNMap* map = mm.M(mp);
		return map && map->FNum() == num_faces && map->VNum() > 0;
	});
	out->num_uv_mappings = (uint32_t)channels.size();
	const double scale = scene.getUnitScale();

	const size_t changes = countSmoothingChanges(num_faces, [&](int f) { return mm.F(f)->smGroup; });
	MaxSDK::MNNormalSpec* normals = mm.GetSpecifiedNormals();
	bool explicit_normals = changes >= 2;
	if(explicit_normals && normals && normals->GetNumFaces() != num_faces)
		explicit_normals = false;
	normal_smoothing = changes == 1 || explicit_normals;

	// The UV pairs of one emitted corner of face f, one per mapping.
	auto addUVs = [&](int f, int corner) {
		for(size_t k = 0; k < channels.size(); ++k)
		{
			Vec2f uv{ 0.f, 0.f };
			if(channels[k])
			{
				MaxSDK::MNMap* map = mm.M((int)k + 1);
				const MaxSDK::MNMapFace* mf = map->F(f);
				if(corner < mf->deg && mf->tv[corner] >= 0 && mf->tv[corner] < map->VNum())
					uv = exportUV(map->V(mf->tv[corner]));
			}
			out->uv_pairs.push_back(uv);
		}
	};
	uint32_t uv_counter = 0;
	MaxSDK::Tab<int> fan;

	if(explicit_normals)
	{
		NormalVertices<MaxSDK::MNMesh, MaxSDK::MNNormalSpec> vertices(mm, normals, *out, scale);
		for(int f = 0; f < num_faces; ++f)
		{
			MaxSDK::MNFace& face = *mm.F(f);
			MaxSDK::MNNormalFace& nf = vertices.spec->Face(f);
			const int d = nf.GetDegree();
			if(d == 0)
				continue;
			bool valid = d == face.deg;
			for(int c = 0; valid && c < d; ++c)
				valid = vertices.isValid(nf.GetNormalID(c));
			if(!valid)
				continue;
			auto position_of = [&](int c) { return mm.P(face.vtx[c]); };
			auto emitCorners = [&](const int* corners, int count) {
				uint32_t ids[4];
				for(int i = 0; i < count; ++i)
				{
					const int c = corners[i];
					const int id = nf.GetNormalID(c);
					ids[i] = (uint32_t)id;
					vertices.write(id, mm.P(face.vtx[c]), face.deg, position_of);
					addUVs(f, c);
				}
				emitFace(*out, ids, count, uv_counter, face.material);
			};
			splitPolygon(face, fan, emitCorners);
		}
	}
	else
	{
		out->vert_positions.resize(mm.VNum());
		for(int i = 0; i < mm.VNum(); ++i)
			out->vert_positions[i] = scaled(mm.P(i), scale);
		for(int f = 0; f < num_faces; ++f)
		{
			MaxSDK::MNFace& face = *mm.F(f);
			auto emitCorners = [&](const int* corners, int count) {
				uint32_t vertices[4];
				for(int i = 0; i < count; ++i)
				{
					vertices[i] = (uint32_t)face.vtx[corners[i]];
					addUVs(f, corners[i]);
				}
				emitFace(*out, vertices, count, uv_counter, face.material);
			};
			splitPolygon(face, fan, emitCorners);
		}
	}
	out->validate();
	checkMeshExtent(*out);
	return out;
}

Veltra::MeshRef Scene_Object::convertMesh(VM_Scene_Interface& scene, MaxSDK::Mesh& mesh)
{
	const int num_faces = mesh.getNumFaces();
	const int num_verts = mesh.getNumVerts();
	if(num_verts == 0 || num_faces == 0)
		return Veltra::MeshRef();
	Veltra::MeshRef out = new Veltra::Mesh();
	const std::vector<bool> channels = usableChannels([&](int mp) { return mesh.mapSupport(mp) && mesh.getNumMapVerts(mp) > 0; });
	out->num_uv_mappings = (uint32_t)channels.size();
	const double scale = scene.getUnitScale();
	const size_t changes = countSmoothingChanges(num_faces, [&](int f) { return mesh.faces[f].smGroup; });

	auto addUVs = [&](int f, int corner) {
		for(size_t k = 0; k < channels.size(); ++k)
		{
			Vec2f uv{ 0.f, 0.f };
			if(channels[k])
			{
				MaxSDK::MeshMap& map = mesh.Map((int)k + 1);
				if(f < map.getNumFaces())
				{
					const MaxSDK::DWORD index = map.tf[f].t[corner];
					if(index < (MaxSDK::DWORD)map.getNumVerts())
						uv = exportUV(map.tv[index]);
				}
			}
			out->uv_pairs.push_back(uv);
		}
	};
	uint32_t uv_counter = 0;

	if(changes >= 2)
	{
		NormalVertices<MaxSDK::Mesh, MaxSDK::MeshNormalSpec> vertices(mesh, mesh.GetSpecifiedNormals(), *out, scale);
		for(int f = 0; f < num_faces && f < vertices.spec->GetNumFaces(); ++f)
		{
			const MaxSDK::Face& face = mesh.faces[f];
			const MaxSDK::MeshNormalFace& nf = vertices.spec->Face(f);
			bool valid = true;
			for(int c = 0; c < 3; ++c)
				valid = valid && vertices.isValid(nf.GetNormalID(c)) && face.v[c] < (MaxSDK::DWORD)num_verts;
			if(!valid)
				continue;
			auto position_of = [&](int c) { return mesh.verts[face.v[c]]; };
			uint32_t ids[3];
			for(int c = 0; c < 3; ++c)
			{
				const int id = nf.GetNormalID(c);
				ids[c] = (uint32_t)id;
				vertices.write(id, mesh.verts[face.v[c]], 3, position_of);
				addUVs(f, c);
			}
			emitFace(*out, ids, 3, uv_counter, face.getMatID());
		}
	}
	else
	{
		for(int f = 0; f < num_faces; ++f)
		{
			const MaxSDK::Face& face = mesh.faces[f];
			uint32_t vertices[3] = { face.v[0], face.v[1], face.v[2] };
			for(int c = 0; c < 3; ++c)
				addUVs(f, c);
			emitFace(*out, vertices, 3, uv_counter, face.getMatID());
		}
		out->vert_positions.resize(num_verts);
		for(int i = 0; i < num_verts; ++i)
			out->vert_positions[i] = scaled(mesh.verts[i], scale);
	}
	out->validate();
	checkMeshExtent(*out);
	return out;
}

} // namespace VeltraMax
