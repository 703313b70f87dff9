/*
 * Turns one host node into renderer scene nodes and keeps them for as long as the host object
 * stays valid at the shutter times. An update drops the old result, evaluates the node at shutter
 * open, converts its object by the polygon road or else the triangle road, wraps the mesh in a
 * model and hands that to the node's modifiers. Both roads write one layout: positions, normals
 * when smoothing needs them, and UV pairs appended corner by corner in step with the faces. The
 * validity interval decides whether the next update has work to do.
 */
#include "exporters/max/source/SceneObject.h"

#include "exporters/max/source/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Node.h"

#include <cmath>

namespace VeltraMax
{

namespace
{

using Vec3f = Veltra::Mesh::Vec3f;
using Vec2f = Veltra::Mesh::Vec2f;

bool isFinite(const MaxSDK::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Number of changes of the smoothing word from face to face, starting from 0. Words are compared
// whole: faces of groups 0, 0, 1, 1 change once, 1, 1, 0, 0 twice.
template <class GroupOf> size_t countSmoothingChanges(int num_faces, GroupOf group_of)
{
	// Starting from 0 makes a first face with a non-zero word count as a change: a mesh wholly in
	// group 1 gives 1, a mesh without groups gives 0.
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
	// Newell's sum over the edges, which also copes with concave or slightly bent polygons. For
	// (0,0,0), (1,0,0), (0,1,0) the second edge adds 1 to z and the others nothing, so
	// counter-clockwise corners face +z.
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
	// The negated comparison is also true for a NaN length; the second test stops an infinite one,
	// which would divide the normal down to zero or NaN.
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
			// mp only rises, so the resize only grows the list and fills gaps with false: usable
			// channels 1 and 3 give true, false, true. With no usable channel the list stays
			// empty.
			channels.resize(mp, false);
			channels[mp - 1] = true;
		}
	return channels;
}

// Appends a triangle or quad over corners, with running UV indices from uv_counter.
void emitFace(Veltra::Mesh& out, const uint32_t* vertices, int count, uint32_t& uv_counter, uint32_t material)
{
	// Any count other than 3 reads four entries of vertices, so callers must pass 3 or 4.
	if(count == 3)
	{
		Veltra::Triangle t;
		for(int i = 0; i < 3; ++i)
		{
			t.vertex_indices[i] = vertices[i];
			// The index names a corner, not a pair: with 2 mappings, corner 3 has its pairs at 6
			// and 7 of uv_pairs. This holds only while callers add UVs for exactly the corners
			// they emit, in the same order.
			t.uv_indices[i] = uv_counter++;
		}
		t.material_index = material;
		out.triangles.push_back(t);
	}
	else
	{
		Veltra::Quad q;
		for(int i = 0; i < 4; ++i)
		{
			q.vertex_indices[i] = vertices[i];
			q.uv_indices[i] = uv_counter++;
		}
		q.material_index = material;
		out.quads.push_back(q);
	}
}

} // namespace

Scene_Object::Scene_Object(MaxSDK::AnimHandle node_handle)
:	nodeHandle(node_handle),
	useCount(0),
	settled(false)
{}

// Has no scene to work on, so it takes nothing out of the root; clear must run first for that.
Scene_Object::~Scene_Object() {}

// Removes the nodes from the root before the lists that name them are emptied. The empty validity
// holds no time, so the next update rebuilds. As update also comes through here, useCount and
// settled start over with each rebuild.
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
	// Looking the node up by handle on each rebuild avoids keeping a pointer to a node the host
	// may have deleted. If it is gone, the entry stays cleared.
	MaxSDK::INode* node = dynamic_cast<MaxSDK::INode*>(MaxSDK::Animatable::GetAnimByHandle(nodeHandle));
	if(!node)
		return;
	const MaxSDK::TimeValue t = time.shutterOpen;
	MaxSDK::Object* object = node->EvalWorldState(t, MaxSDK::TRUE).obj;
	if(!object)
		return;
	// Stored before the exits below, so that an object which exports nothing is not evaluated
	// again while it stays valid.
	validity = object->ObjectValidity(t);

	// Plug-in objects, host lights and particle systems are exported by their own code; a
	// camera gives nothing, and neither does an object of no kind known here.
	if(object->GetInterface((MaxSDK::ULONG)VM_OBJECT_INTERFACE_ID) || object->SuperClassID() == MaxSDK::LIGHT_CLASS_ID ||
		object->SuperClassID() == MaxSDK::CAMERA_CLASS_ID || object->IsParticleSystem())
		return;
	// The polygon road is tried first because it keeps quads whole; the other road yields
	// triangles only.
	if(object->CanConvertToType(MaxSDK::polyObjectClassID))
	{
		// The result may be the object itself, which the host owns, or a new one that has to be
		// deleted here. Hence the comparison with object before each DeleteThis, including the one
		// on the exception path.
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
	// Without this an object valid only at shutter open would be rebuilt on every update, even at
	// unchanged times.
	time.widen(validity);
}

void Scene_Object::addMeshEntry(VM_Scene_Interface& scene, MaxSDK::INode* node, const Veltra::MeshRef& mesh, bool normal_smoothing)
{
	Model_Entry entry;
	Veltra::SceneNodeMeshRef mesh_node;
	scene.makeMeshModel(mesh_node, entry.model, mesh, node, 0);
	// makeMeshModel can leave the mesh node null, and the entry is then stored all the same; clear
	// tests for null models.
	if(!mesh_node.isNull())
		mesh_node->normal_smoothing = normal_smoothing;
	models.push_back(entry);
}

void Scene_Object::applyModifiers(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	// The object reference, unlike the evaluated object, still shows the modifier stack: derived
	// objects chained through GetObjRef down to the base object, which ends the loop.
	MaxSDK::Object* object = node->GetObjectRef();
	while(object && object->SuperClassID() == MaxSDK::GEN_DERIVOB_CLASS_ID)
	{
		MaxSDK::IDerivedObject* derived = dynamic_cast<MaxSDK::IDerivedObject*>(object);
		if(!derived)
			break;
		for(int i = 0; i < derived->NumModifiers(); ++i)
		{
			MaxSDK::Modifier* modifier = derived->GetModifier(i);
			// GetInterface returns an untyped pointer, so the cast relies on modifiers answering
			// this id with a VM_Modifier_Interface.
			VM_Modifier_Interface* options =
				modifier ? static_cast<VM_Modifier_Interface*>(modifier->GetInterface((MaxSDK::ULONG)VM_MODIFIER_INTERFACE_ID)) : nullptr;
			if(!options)
				continue;
			options->beginModify(scene);
			for(Model_Entry& entry : models)
			{
				// modifyNode works through this local reference; whatever is done to the reference
				// itself, entry.model goes on naming the node that clear will remove.
				Veltra::SceneNodeRef model = entry.model;
				options->modifyNode(model, scene);
			}
			options->endModify(scene);
		}
		object = derived->GetObjRef();
	}
}

// Picks shading from the number of smoothing changes: 0 gives flat faces, 1 leaves smoothing to
// the renderer through normal_smoothing, and 2 or more exports the host's normals, one output
// vertex per normal.
Veltra::MeshRef Scene_Object::convertPolyMesh(VM_Scene_Interface& scene, MaxSDK::MNMesh& mm, bool& normal_smoothing)
{
	Veltra::MeshRef out = new Veltra::Mesh();
	const int num_faces = mm.FNum();
	const std::vector<bool> channels = usableChannels([&](int mp) {
		MaxSDK::MNMap* map = mm.M(mp);
		// A map with another face count cannot be indexed by the mesh's face number, so its
		// channel counts as unusable.
		return map && map->FNum() == num_faces && map->VNum() > 0;
	});
	out->num_uv_mappings = (uint32_t)channels.size();
	const double scale = scene.getUnitScale();

	const size_t changes = countSmoothingChanges(num_faces, [&](int f) { return mm.F(f)->smGroup; });
	MaxSDK::MNNormalSpec* normals = mm.GetSpecifiedNormals();
	bool explicit_normals = changes >= 2;
	// Normals are looked up by face number, so a set made for another face count is ignored and
	// the mesh goes out by plain vertices, unsmoothed.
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
				// A corner without a valid map vertex keeps (0, 0), but its pair is still
				// appended; leaving it out would shift the UVs of every later corner.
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
		// Normals made only for this export are removed again below, since mm may be the host's
		// own mesh and not a converted copy.
		const bool temporary = normals == nullptr;
		if(temporary)
		{
			mm.SpecifyNormals();
			normals = mm.GetSpecifiedNormals();
			normals->SetDisplayLength(10.f);
		}
		normals->SetParent(&mm);
		// Has to come before the count is read, as it brings the normals up to date and may change
		// their number.
		normals->CheckNormals();
		const int num_normals = normals->GetNumNormals();
		out->vert_positions.resize(num_normals, Vec3f{ 0.f, 0.f, 0.f });
		out->vert_normals.resize(num_normals, Vec3f{ 0.f, 0.f, 0.f });
		// Corners sharing a normal id share a vertex, and the first one emitted fills it. Ids that
		// no emitted corner uses keep zeros.
		std::vector<bool> written(num_normals, false);
		for(int f = 0; f < num_faces; ++f)
		{
			MaxSDK::MNFace& face = *mm.F(f);
			MaxSDK::MNNormalFace& nf = normals->Face(f);
			const int d = nf.GetDegree();
			if(d == 0)
				continue;
			// All corners are checked before any is emitted, so a skipped face leaves uv_counter
			// and uv_pairs in step.
			bool valid = d <= face.deg;
			for(int c = 0; valid && c < d; ++c)
				valid = nf.GetNormalID(c) >= 0 && nf.GetNormalID(c) < num_normals;
			if(!valid)
				continue;
			auto position_of = [&](int c) { return mm.P(face.vtx[c]); };
			auto emitCorners = [&](const int* corners, int count) {
				uint32_t vertices[4];
				for(int i = 0; i < count; ++i)
				{
					const int c = corners[i];
					const int id = nf.GetNormalID(c);
					vertices[i] = (uint32_t)id;
					if(!written[id])
					{
						written[id] = true;
						out->vert_positions[id] = scaled(mm.P(face.vtx[c]), scale);
						out->vert_normals[id] = exportNormal(normals->Normal(id), face.deg, position_of);
					}
					addUVs(f, c);
				}
				emitFace(*out, vertices, count, uv_counter, face.material);
			};
			if(d == 3 || d == 4)
			{
				const int corners[4] = { 0, 1, 2, 3 };
				emitCorners(corners, d);
			}
			else
			{
				// fan receives corner numbers within the face, three per triangle: a pentagon
				// gives 9 entries and three passes of the loop.
				face.GetTriangles(fan);
				for(int i = 0; i + 2 < fan.Count(); i += 3)
					emitCorners(&fan[i], 3);
			}
		}
		if(temporary)
		{
			normals->ClearAndFree();
			mm.ClearSpecifiedNormals();
		}
	}
	else
	{
		// Vertices keep the host's numbering here, so face indices go out unchanged and no normals
		// are written.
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
			if(face.deg == 0)
				continue;
			if(face.deg == 3 || face.deg == 4)
			{
				const int corners[4] = { 0, 1, 2, 3 };
				emitCorners(corners, face.deg);
			}
			else
			{
				face.GetTriangles(fan);
				for(int i = 0; i + 2 < fan.Count(); i += 3)
					emitCorners(&fan[i], 3);
			}
		}
	}
	out->validate();
	return out;
}

Veltra::MeshRef Scene_Object::convertMesh(VM_Scene_Interface& scene, MaxSDK::Mesh& mesh)
{
	const int num_faces = mesh.getNumFaces();
	const int num_verts = mesh.getNumVerts();
	// update adds no entry for a null mesh, so an empty object yields no model.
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
				// A map may have fewer faces than the mesh; the faces beyond it get (0, 0).
				if(f < map.getNumFaces())
				{
					const MaxSDK::DWORD index = map.tf[f].t[corner];
					// The index is unsigned, so this one comparison covers both ends of the range.
					if(index < (MaxSDK::DWORD)map.getNumVerts())
						uv = exportUV(map.tv[index]);
				}
			}
			out->uv_pairs.push_back(uv);
		}
	};
	uint32_t uv_counter = 0;

	// The same limit as for polygons, but a single change gets no special treatment here: such a
	// mesh goes out without normals or a smoothing flag.
	if(changes >= 2)
	{
		MaxSDK::MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
		const bool temporary = normals == nullptr;
		if(temporary)
		{
			mesh.SpecifyNormals();
			normals = mesh.GetSpecifiedNormals();
			normals->SetDisplayLength(10.f);
		}
		normals->SetParent(&mesh);
		normals->CheckNormals();
		const int num_normals = normals->GetNumNormals();
		out->vert_positions.resize(num_normals, Vec3f{ 0.f, 0.f, 0.f });
		out->vert_normals.resize(num_normals, Vec3f{ 0.f, 0.f, 0.f });
		std::vector<bool> written(num_normals, false);
		// Bounded by both counts, because the normals may cover fewer faces than the mesh; faces
		// past them are not exported.
		for(int f = 0; f < num_faces && f < normals->GetNumFaces(); ++f)
		{
			const MaxSDK::Face& face = mesh.faces[f];
			const MaxSDK::MeshNormalFace& nf = normals->Face(f);
			bool valid = true;
			for(int c = 0; c < 3; ++c)
				valid = valid && nf.GetNormalID(c) >= 0 && nf.GetNormalID(c) < num_normals && face.v[c] < (MaxSDK::DWORD)num_verts;
			if(!valid)
				continue;
			auto position_of = [&](int c) { return mesh.verts[face.v[c]]; };
			uint32_t vertices[3];
			for(int c = 0; c < 3; ++c)
			{
				const int id = nf.GetNormalID(c);
				vertices[c] = (uint32_t)id;
				if(!written[id])
				{
					written[id] = true;
					out->vert_positions[id] = scaled(mesh.verts[face.v[c]], scale);
					out->vert_normals[id] = exportNormal(normals->Normal(id), 3, position_of);
				}
				addUVs(f, c);
			}
			emitFace(*out, vertices, 3, uv_counter, face.getMatID());
		}
		// The mesh gets back the state it had, without specified normals; a set the host supplied
		// is left in place.
		if(temporary)
		{
			normals->ClearAndFree();
			mesh.ClearSpecifiedNormals();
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
	return out;
}

} // namespace VeltraMax
