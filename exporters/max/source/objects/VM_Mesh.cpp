/*
 * Implements a 3ds Max geometry object that stands for an external mesh file, with a light proxy
 * in the viewport and the full mesh at export. Eval reads the file and caches the thinned
 * displayMesh and bounds under validity; any change in the parameter block empties validity, so
 * the next Eval builds them again. Display and HitTest share draw, which uses only those cached
 * results. Export does not use the cache: beginExport reads the file again and builds model, and
 * must run before getNode can hand that out.
 */
#include "exporters/max/source/objects/VM_Mesh.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/MeshDrawing.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Renderers.h"

#include "sdk/Mesh.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/VeltraException.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The index of the mesh object's descriptor in the class registry.
constexpr int MESH_CLASS_INDEX = 17;
// The host's asset type of the file parameter.
constexpr int MESH_ASSET_TYPE = 2;
// String resources of the block: the rollout title, the file dialog's caption and types.
constexpr int STRING_PARAMETERS = 4285;
constexpr const char* FILE_DIALOG_CAPTION = "Select mesh file...";
constexpr const char* FILE_DIALOG_TYPES = "Veltra Mesh (*.vlmesh)|*.vlmesh|";
// The host's marker types the proxy draws: the object's marker and the empty box's.
constexpr MarkerType MARKER_OBJECT = (MarkerType)1;
constexpr MarkerType MARKER_EMPTY_BOX = (MarkerType)5;
constexpr int HITTYPE_POINT = 1;

// One callback serves every object, because its proc works from the mouse message alone.
VM_Mesh_CreateCallBack create_callback;

ParamBlockDesc2* makeDesc()
{
	// The class descriptor is passed as null because meshParamBlockDesc joins the block to it
	// afterwards. The 0 after the version is the reference number, which must agree with the index
	// tested in SetReference and used in Clone.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0,
		MESH_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		mesh_file, "mesh_file", TYPE_FILENAME, 0, 0, p_ui, TYPE_FILEOPENBUTTON, MESH_FILE_BUTTON, p_accessor, &meshFileAccessor(), p_end,
		mesh_animated, "animated", TYPE_BOOL, P_RESET_DEFAULT, 0, p_default, 0, p_end,
		mesh_display_mode, "display_mode", TYPE_INT, 0, 0, p_default, 1, p_ui, TYPE_INT_COMBOBOX, 608, 4, 4166, 4167, 4168, 4169, p_end,
		mesh_scale, "scale", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 1.0, p_end,
		mesh_degradation_on, "degradation_on", TYPE_BOOL, P_RESET_DEFAULT, 0, p_default, 0, p_ui, TYPE_SINGLECHEKBOX, 595, p_end,
		mesh_degradation_level, "degradation_level", TYPE_INT, P_RESET_DEFAULT, 0, p_default, 4, p_range, 1, 100,
			p_ui, TYPE_SPINNER, EDITTYPE_INT, 609, 610, 1.0, p_end,
		mesh_normal_smoothing, "normal_smoothing", TYPE_BOOL, P_RESET_DEFAULT, 0, p_default, 1, p_ui, TYPE_SINGLECHEKBOX, 766, p_end,
		p_end);
}

} // namespace

// Being a function static, the accessor exists by the time makeDesc takes its address, whatever
// the order of static initialisation. All mesh objects share it, and so share its initialFile.
VM_Mesh_PBAccessor& meshFileAccessor()
{
	static VM_Mesh_PBAccessor accessor;
	return accessor;
}

ParamBlockDesc2* meshParamBlockDesc()
{
	// Made at the first use, so that it joins the descriptor after that is constructed.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), MESH_CLASS_INDEX);
	return desc;
}

void* VM_Mesh_ClassDesc::Create(BOOL loading)
{
	return new VM_Mesh(loading != FALSE);
}

VM_Mesh::VM_Mesh(bool loading)
{
	// An empty interval contains no time, so the first Eval cannot take its early return.
	validity.SetEmpty();
	meshParamBlockDesc();
	// A loading object gets its block later through reference 0, as Clone shows, so none is made
	// here. The descriptor must have been joined before this call.
	if(!loading)
		classDescriptor(MESH_CLASS_INDEX)->MakeAutoParamBlocks(this);
}

VM_Mesh::~VM_Mesh()
{
	// The rollout goes first, since its map was created on pblock and its proc holds this object.
	// Without an open rollout the call returns at once.
	EndEditParams(nullptr, 0, nullptr);
	DeleteAllRefs();
}

void* VM_Mesh::GetInterface(ULONG id)
{
	// The cast must come before the conversion to void*, because the interface base may lie at
	// another address than the object itself.
	if(id == (ULONG)VM_OBJECT_INTERFACE_ID)
		return static_cast<VM_Object_Interface*>(this);
	return GeomObject::GetInterface(id);
}

void VM_Mesh::SetReference(int i, RefTargetHandle target)
{
	// A null target, or one of another type, leaves pblock null; the methods that can run without
	// a block test for that.
	if(i == 0)
		pblock = dynamic_cast<IParamBlock2*>(target);
}

RefResult VM_Mesh::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL)
{
	if(message == REFMSG_CHANGE && pblock && target == pblock)
	{
		// The rollout is redrawn, and emptying validity makes the next Eval rebuild the proxy,
		// whichever parameter changed.
		if(map)
			map->Invalidate();
		validity.SetEmpty();
	}
	return REF_SUCCEED;
}

RefTargetHandle VM_Mesh::Clone(RemapDir& remap)
{
	VM_Mesh* copy = new VM_Mesh(true);
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	BaseClone(this, copy, remap);
	return copy;
}

void VM_Mesh::BeginEditParams(Interface* ip, ULONG, Animatable*)
{
	// A second call while the rollout is open does nothing, so the existing map and proc are not
	// lost.
	if(!pblock || map)
		return;
	ParamBlockDesc2* desc = meshParamBlockDesc();
	map = CreateCPParamMap2(0, pblock, ip, hInstance, MESH_DIALOG, "Parameters", 0);
	map->SetItems(mesh_display_mode, { "Marker", "Box", "Points", "Mesh" });
	UIControl& file_box = map->addControl(MESH_FILE_EDIT, TYPE_EDITBOX);
	// The box only shows the name that Update writes; the file is chosen with the button.
	file_box.enabled = false;
	if(UIControl* button = map->control(MESH_FILE_BUTTON))
		button->text = "...";
	map->Enable(mesh_degradation_level, pblock->GetInt(mesh_degradation_on, 0) != 0);
	VM_Mesh_DialogProc* proc = new VM_Mesh_DialogProc(this);
	// The proc is stored in the descriptor, which is common to the class, so that the accessor's
	// Set can find it. The message sent next fills in the file name, and needs map to be set
	// already.
	desc->rollouts[0].proc = proc;
	proc->DlgProc(GetCOREInterface()->GetTime(), map, nullptr, WM_INITDIALOG, 0, 0);
}

void VM_Mesh::EndEditParams(Interface*, ULONG, Animatable*)
{
	if(!map)
		return;
	ParamBlockDesc2* desc = meshParamBlockDesc();
	if(desc->rollouts[0].proc)
		desc->rollouts[0].proc->DeleteThis();
	// Clearing the pointer keeps the accessor's Set from calling a deleted proc.
	desc->rollouts[0].proc = nullptr;
	DestroyCPParamMap2(map);
	map = nullptr;
}

CreateMouseCallBack* VM_Mesh::GetCreateMouseCallBack()
{
	return &create_callback;
}

int VM_Mesh_CreateCallBack::proc(ViewExp*, int msg, int, int, IPoint2, Matrix3&)
{
	// Creation ends at the first mouse message, as there is no size to drag out; only an abort
	// cancels it.
	return msg == MOUSE_ABORT ? CREATE_ABORT : CREATE_STOP;
}

void VM_Mesh_PBAccessor::Get(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue, Interval&)
{
	if(id == mesh_file)
		initialFile = v.s ? v.s : "";
}

void VM_Mesh_PBAccessor::Set(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue t)
{
	if(id != mesh_file)
		return;
	// A cleared name is passed on as an empty string, not as null, because null would make Update
	// read the old name still held by the block.
	initialFile = v.s ? v.s : "";
	if(ParamMap2UserDlgProc* proc = meshParamBlockDesc()->rollouts[0].proc)
		if(VM_Mesh_DialogProc* dialog = dynamic_cast<VM_Mesh_DialogProc*>(proc))
			dialog->Update(t, initialFile.c_str());
}

INT_PTR VM_Mesh_DialogProc::DlgProc(TimeValue t, IParamMap2*, HWND, UINT msg, WPARAM, LPARAM)
{
	if(msg == WM_INITDIALOG)
		Update(t);
	return FALSE;
}

void VM_Mesh_DialogProc::Update(TimeValue t, const MCHAR* file)
{
	IParamMap2* map = mesh ? mesh->rollout() : nullptr;
	if(!map)
		return;
	// A write passes its value: the block stores it after its accessor has run.
	if(!file)
		file = mesh->pblock->GetStr(mesh_file, t);
	map->addControl(MESH_FILE_EDIT, TYPE_EDITBOX).text = file && *file ? file : "<none>";
}

std::string VM_Mesh::resolvedFile()
{
	// A missing block and an unset name both give an empty string, which the callers take as
	// nothing to read.
	const MCHAR* file = pblock ? pblock->GetStr(mesh_file, 0) : nullptr;
	if(!file || !*file)
		return std::string();
	const MSTR full = IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR(file), (AssetManagement::AssetType)MESH_ASSET_TYPE);
	// A file that resolves nowhere is read as given, so that its reader reports why.
	return full.isNull() ? std::string(file) : full.ToUTF8();
}

ObjectState VM_Mesh::Eval(TimeValue t)
{
	// Without a block the mode falls back to the marker, which returns before pblock is used
	// below.
	displayMode = pblock ? pblock->GetInt(mesh_display_mode, 0) : MESH_DISPLAY_MARKER;
	if(validity.InInterval(t))
		return ObjectState(this);
	// Validity is set before the file is read, so a failed load is cached too: the error is logged
	// once, not at each evaluation, until a parameter changes.
	validity = FOREVER;
	if(displayMode == MESH_DISPLAY_MARKER)
		return ObjectState(this);
	// The step is a divisor and a loop increment below, so it must never fall under 1.
	step = pblock->GetInt(mesh_degradation_on, 0) ? std::max(1, pblock->GetInt(mesh_degradation_level, 0)) : 1;

	Veltra::MeshRef mesh = new Veltra::Mesh();
	const std::string path = resolvedFile();
	if(!path.empty())
	{
		try
		{
			Veltra::Mesh::readFromFile(path, *mesh);
		}
		// The reader's file errors come as the SDK's base exception, its format errors as
		// VeltraException: both carry the reader's text.
		catch(Veltra::Exception& e)
		{
			GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, "Error loading mesh", "%s", e.what().c_str());
		}
	}

	// File lengths are taken as metres and turned into system units: with centimetres the master
	// scale is 0.01, so k is 100.
	const float k = (float)(1.0 / GetMasterScale(UNITS_METERS));
	// With no geometry the bounds stay empty, and draw then puts a marker in place of the box.
	bounds.Init();
	if(!mesh->vert_positions.empty() || !mesh->triangles.empty() || !mesh->quads.empty())
	{
		bounds += Point3(mesh->aabb[0], mesh->aabb[1], mesh->aabb[2]) * k;
		bounds += Point3(mesh->aabb[3], mesh->aabb[4], mesh->aabb[5]) * k;
	}
	const int V = (int)mesh->vert_positions.size();
	auto vertex = [&](int i) {
		const Veltra::Mesh::Vec3f& p = mesh->vert_positions[i];
		return Point3(p.x * k, p.y * k, p.z * k);
	};
	if(displayMode == MESH_DISPLAY_POINTS)
	{
		// Rounds up so that the last partial group keeps its first point: 10 vertices with step 4
		// give 3 points, from vertices 0, 4 and 8.
		const int n = (V + step - 1) / step;
		displayMesh = Mesh();
		displayMesh.setNumVerts(n);
		displayMesh.setNumFaces(0);
		for(int j = 0; j < n; ++j)
			displayMesh.setVert(j, vertex(j * step));
	}
	else if(displayMode == MESH_DISPLAY_MESH)
	{
		const int T = (int)mesh->triangles.size(), Q = (int)mesh->quads.size();
		displayMesh = Mesh();
		// All vertices are kept, since the faces use the file's vertex numbers; only faces are
		// thinned.
		displayMesh.setNumVerts(V);
		for(int i = 0; i < V; ++i)
			displayMesh.setVert(i, vertex(i));
		// The count must match the two loops below, which fill faces through f. For 10 triangles,
		// 5 quads and step 4 it is 3 + 2 * 2 = 7.
		displayMesh.setNumFaces((T + step - 1) / step + 2 * ((Q + step - 1) / step));
		int f = 0;
		for(int i = 0; i < T; i += step)
		{
			const Veltra::Triangle& tri = mesh->triangles[i];
			Face& face = displayMesh.faces[f++];
			face.setVerts((int)tri.vertex_indices[0], (int)tri.vertex_indices[1], (int)tri.vertex_indices[2]);
			face.setMatID((MtlID)tri.material_index);
			face.setEdgeVisFlags(1, 1, 1);
		}
		for(int i = 0; i < Q; i += step)
		{
			const Veltra::Quad& quad = mesh->quads[i];
			const uint32_t* v = quad.vertex_indices;
			Face& first = displayMesh.faces[f++];
			first.setVerts((int)v[0], (int)v[1], (int)v[2]);
			first.setMatID((MtlID)quad.material_index);
			// The quad is split along the diagonal from corner 0 to corner 2. That is the third
			// edge here and the first edge of the other half, and both are hidden so the quad is
			// drawn as one.
			first.setEdgeVisFlags(1, 1, 0);
			Face& second = displayMesh.faces[f++];
			second.setVerts((int)v[0], (int)v[2], (int)v[3]);
			second.setMatID((MtlID)quad.material_index);
			second.setEdgeVisFlags(0, 1, 1);
		}
	}
	return ObjectState(this);
}

Interval VM_Mesh::ObjectValidity(TimeValue t)
{
	return validity;
}

void VM_Mesh::draw(GraphicsWindow& gw, TimeValue t, INode* inode)
{
	gw.setTransform(inode->GetObjectTM(t));
	const DWORD wire = inode->GetWireColor();
	// Frozen takes precedence over selected, and the wire colour is used for neither. It holds red
	// in its lowest byte, then green, then blue.
	gw.setColor(LINE_COLOR, inode->IsFrozen() ? GetUIColor(2) : inode->Selected() ? GetUIColor(0)
		: Color((wire & 0xFF) / 255.f, ((wire >> 8) & 0xFF) / 255.f, ((wire >> 16) & 0xFF) / 255.f));
	const Point3 origin(0.f, 0.f, 0.f);
	switch(displayMode)
	{
	case MESH_DISPLAY_MARKER:
		gw.marker(&origin, MARKER_OBJECT);
		break;
	case MESH_DISPLAY_BOX:
		if(bounds.IsEmpty())
			gw.marker(&origin, MARKER_EMPTY_BOX);
		else
		{
			Point3 c[8];
			// The bits of i choose the maximum for x, y and z: corner 5 has the maximum x and z
			// and the minimum y.
			for(int i = 0; i < 8; ++i)
				c[i] = Point3((i & 1) ? bounds.pmax.x : bounds.pmin.x, (i & 2) ? bounds.pmax.y : bounds.pmin.y,
					(i & 4) ? bounds.pmax.z : bounds.pmin.z);
			// Each edge joins two corners that differ in one coordinate.
			for(int a = 0; a < 8; ++a)
				for(const int bit : { 1, 2, 4 })
					if(!(a & bit))
					{
						// Drawing only from the corner whose bit is clear gives each of the 12
						// edges once; corner 0 starts three and corner 7 none.
						const Point3 line[2] = { c[a], c[a | bit] };
						gw.polyline(2, line, nullptr, 0, nullptr);
					}
		}
		break;
	case MESH_DISPLAY_POINTS:
		for(int i = 0; i < displayMesh.getNumVerts(); ++i)
			gw.marker(&displayMesh.getVert(i), POINT_MRKR);
		break;
	case MESH_DISPLAY_MESH:
		MaxSDK::renderMesh(displayMesh, gw, nullptr, extendedDisplay);
		break;
	default:
		break;
	}
}

int VM_Mesh::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
	GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
	if(gw && inode)
		draw(*gw, t, inode);
	return 0;
}

int VM_Mesh::HitTest(TimeValue t, INode* inode, int type, int crossing, int, const HitRegion* region, ViewExp* vpt)
{
	GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
	if(!gw || !inode || !region)
		return 0;
	// The region must be set and the old hit code cleared before drawing, because the hit code
	// read afterwards comes from what draw sends to the window.
	gw->setHitRegion(region);
	gw->clearHitCode();
	draw(*gw, t, inode);
	const int hit = gw->checkHitCode();
	gw->clearHitRegion();
	// A window that must hold the object whole: the proxy lies inside the object's bounds.
	if(type != HITTYPE_POINT && !crossing)
		return 1;
	return hit;
}

void VM_Mesh::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box)
{
	box.Init();
	if(inode)
		box = bounds.transformed(inode->GetObjectTM(t));
}

void VM_Mesh::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL)
{
	box = tm ? bounds.transformed(*tm) : bounds;
}

Mesh* VM_Mesh::GetRenderMesh(TimeValue, INode*, ViewExp*, BOOL& needDelete)
{
	// The mesh is a member of this object, so the caller must not delete it.
	needDelete = FALSE;
	return &renderMesh;
}

void VM_Mesh::beginExport(VM_Scene_Interface& scene, INode* node)
{
	// Dropping the old model first means that an unset or unreadable file leaves it null, and
	// getNode then reports no node.
	model = Veltra::SceneNodeModelRef();
	const std::string path = resolvedFile();
	if(path.empty())
		return;
	Veltra::MeshRef mesh = new Veltra::Mesh();
	try
	{
		Veltra::Mesh::readFromFile(path, *mesh);
	}
	catch(Veltra::Exception&)
	{
		return;
	}
	Veltra::SceneNodeMeshRef mesh_node;
	scene.makeMeshModel(mesh_node, model, mesh, node, 0);
	// pblock is not null here, since a missing block gives an empty path and returns above.
	if(!mesh_node.isNull())
		mesh_node->normal_smoothing = pblock->GetInt(mesh_normal_smoothing, scene.getTime()) == 1;
}

bool VM_Mesh::getNode(VM_Scene_Interface&, int index, Veltra::SceneNodeRef& out)
{
	// The object offers at most one node, at index 0.
	if(index != 0)
		return false;
	out = model;
	return !model.isNull();
}

} // namespace VeltraMax
