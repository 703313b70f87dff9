/*
 * Implements the plug-in's light: its parameter block, panel rollouts, host light state, viewport
 * drawing and export. A parameter change first passes through the accessor, which updates the
 * cached kind, display mode and rollouts, and then through NotifyRefChanged, which marks the shape
 * mesh stale or adds and removes the target. Drawing, picking, bounding boxes and export share one
 * cached mesh, which buildShapeMesh rebuilds when its validity no longer covers the time asked
 * for. Export runs as beginExport, getNode, endExport, with the created scene nodes held by the
 * light in between.
 */
#include "exporters/max/source/objects/VM_Light.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/TargetNodes.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/StandardPrimitives.h"

#include "sdk/IESProfile.h"
#include "sdk/Material.h"

#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The index of the light's descriptor in the class registry.
constexpr int LIGHT_CLASS_INDEX = 18;

// Map ids that tie a parameter's control to a rollout in the descriptor; they also index the
// light's maps array.
constexpr int MAP_MAIN = 0;
constexpr int MAP_COMMON = 1;
constexpr int MAP_SHAPE = 2;

// Keeps the light's cached kind and display mode with their parameters, and rebuilds the mesh
// of a newly picked node.
class VM_Light_PBAccessor : public PBAccessor
{
public:
	// Runs before the block stores the value, so handlers get the new value from v; reading the
	// block here would give the old one. Parameters without a branch pass through unchanged.
	void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override
	{
		VM_Light* light = dynamic_cast<VM_Light*>(owner);
		if(!light)
			return;
		if(id == light_type)
		{
			// EvalLightState, Type and GetSpotShape read this cached kind, while buildShapeMesh
			// reads the block's own value.
			light->lightKind = v.i;
			light->rebuildShapeRollout(v.i);
		}
		else if(id == light_display_mode)
			light->displayMode = v.i;
		else if(id == light_ies)
			light->showIESRollout(v.i != 0);
		else if(id == light_ies_profile)
			light->refreshIESRollout(v.s);
		else if(id == light_mesh_node)
		{
			// The parameter takes its value after this call: build from the new node.
			light->invalidateShape();
			// The invalidation has to come first, since buildShapeMesh returns at once while the
			// cached mesh is still valid. The counts shown next are read from the mesh built here.
			light->buildShapeMesh(t, dynamic_cast<INode*>(v.r));
			light->refreshMeshCounts(dynamic_cast<INode*>(v.r), false);
		}
	}
};

// One accessor serves all lights and holds no state. The creation callback does hold state, namely
// the light being created and the first click.
VM_Light_PBAccessor light_accessor;
VM_Light_CreateCallBack create_callback;

// Packs a colour with components in 0..1 as 0x00BBGGRR, dropping fractions: (1, 0.5, 0) gives 255
// and 127, so 0x00007FFF.
DWORD wireColour(const Color& c)
{
	return (DWORD)(uint8_t)(c.r * 255.f) | ((DWORD)(uint8_t)(c.g * 255.f) << 8) | ((DWORD)(uint8_t)(c.b * 255.f) << 16);
}

// Short names for the two flags the table uses: R resets a parameter to its default, A lets it be
// animated.
constexpr int R = P_RESET_DEFAULT;
constexpr int A = P_ANIMATABLE;

// In the descriptor's order: ids, types and internal names are the saved format. "ies" and
// "targeted" are saved with the scene, so that a reloaded light keeps its profile and target.
ParamBlockDesc2* makeDesc()
{
	// P_CALLSETS_ON_LOAD makes the accessor run for loaded values, which fills the cached kind and
	// display mode of a light read from a scene. The IES file button belongs to MAP_SHAPE, so the
	// IES rollout must be created with that map id. The target distance has no control: it is
	// written through SetTDist and when targeting is switched off.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_MULTIMAP | P_VERSION | P_CALLSETS_ON_LOAD, 1, 0,
		light_on, "on", TYPE_BOOL, 0, 0, p_default, TRUE, p_ui, MAP_MAIN, TYPE_SINGLECHEKBOX, 733, p_accessor, &light_accessor, p_end,
		light_type, "type", TYPE_INT, 0, 0, p_default, (int)LIGHT_QUAD, p_ui, MAP_MAIN, TYPE_INT_COMBOBOX, 735, 5, 0, 0, 0, 0, 0,
			p_accessor, &light_accessor, p_end,
		light_ies, "ies", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, MAP_MAIN, TYPE_SINGLECHEKBOX, 1019, p_accessor, &light_accessor, p_end,
		light_targeted, "targeted", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, MAP_MAIN, TYPE_SINGLECHEKBOX, 734,
			p_accessor, &light_accessor, p_end,
		light_target_distance, "", TYPE_FLOAT, R, 0, p_default, 100.0, p_end,
		light_display_mode, "display_mode", TYPE_INT, 0, 0, p_default, (int)LIGHT_DISPLAY_ICON_AND_SHAPE,
			p_ui, MAP_MAIN, TYPE_INT_COMBOBOX, 608, 3, 0, 0, 0, p_accessor, &light_accessor, p_end,
		light_emission, "emission", TYPE_FLOAT, A, 0, p_default, 1.0, p_range, 0.0, 999999.0,
			p_ui, MAP_COMMON, TYPE_SPINNER, EDITTYPE_FLOAT, 728, 730, SPIN_AUTOSCALE, p_end,
		light_color, "color", TYPE_RGBA, A, 0, p_default, Color(1.f, 1.f, 1.f), p_ui, MAP_COMMON, TYPE_COLORSWATCH, 720, p_end,
		light_exposure, "exposure", TYPE_FLOAT, A, 0, p_default, 8.0, p_range, -999999.0, 999999.0,
			p_ui, MAP_COMMON, TYPE_SPINNER, EDITTYPE_FLOAT, 724, 726, 1.0, p_end,
		light_emission_texmap, "emission_texmap", TYPE_TEXMAP, 0, 0, p_ui, MAP_COMMON, TYPE_TEXMAPBUTTON, 722, p_subtexno, 0, p_end,
		light_emission_texmap_on, "emission_texmap_on", TYPE_BOOL, R, 0, p_default, TRUE, p_ui, MAP_COMMON, TYPE_SINGLECHEKBOX, 721, p_end,
		light_base_texmap, "base_texmap", TYPE_TEXMAP, 0, 0, p_ui, MAP_COMMON, TYPE_TEXMAPBUTTON, 719, p_subtexno, 0, p_end,
		light_base_texmap_on, "base_texmap_on", TYPE_BOOL, R, 0, p_default, TRUE, p_ui, MAP_COMMON, TYPE_SINGLECHEKBOX, 718, p_end,
		light_emission_unit, "emission_unit", TYPE_INT, R, 0, p_default, 0, p_ui, MAP_COMMON, TYPE_INT_COMBOBOX, 736, 4, 0, 0, 0, 0, p_end,
		light_visible_to_camera, "visible_to_camera", TYPE_BOOL, 0, 0, p_default, TRUE, p_ui, MAP_COMMON, TYPE_SINGLECHEKBOX, 997, p_end,
		light_radius, "radius", TYPE_FLOAT, A, 0, p_default, 10.0, p_range, 0.0, 999999.0,
			p_ui, MAP_SHAPE, TYPE_SPINNER, EDITTYPE_FLOAT, 778, 781, SPIN_AUTOSCALE, p_accessor, &light_accessor, p_end,
		light_width, "width", TYPE_FLOAT, A, 0, p_default, 10.0, p_range, 0.0, 999999.0,
			p_ui, MAP_SHAPE, TYPE_SPINNER, EDITTYPE_FLOAT, 1003, 1004, SPIN_AUTOSCALE, p_accessor, &light_accessor, p_end,
		light_height, "height", TYPE_FLOAT, A, 0, p_default, 10.0, p_range, 0.0, 999999.0,
			p_ui, MAP_SHAPE, TYPE_SPINNER, EDITTYPE_FLOAT, 695, 696, SPIN_AUTOSCALE, p_accessor, &light_accessor, p_end,
		light_segments, "segments", TYPE_INT, 0, 0, p_default, 16, p_range, 2, 64,
			p_ui, MAP_SHAPE, TYPE_SPINNER, EDITTYPE_INT, 833, 834, 1.0, p_end,
		// The emitting mesh: a node of a geometric object, picked in the shape rollout.
		light_mesh_node, "mesh_node", TYPE_INODE, R, 0, p_ui, MAP_SHAPE, TYPE_PICKNODEBUTTON, 751, p_sclassID, (int)GEOMOBJECT_CLASS_ID,
			p_prompt, "selected", p_accessor, &light_accessor, p_end,
		light_ies_profile, "ies_profile", TYPE_FILENAME, R, 0, p_default, "", p_ui, MAP_SHAPE, TYPE_FILEOPENBUTTON, 697,
			p_accessor, &light_accessor, p_end,
		p_end);
}

// Copies the host object's triangle mesh at t into out; false when it makes none.
bool copyTriMesh(Object* object, TimeValue t, Mesh& out)
{
	// An object that cannot become a triangle mesh leaves out untouched.
	if(!object || !object->CanConvertToType(triObjectClassID))
		return false;
	Object* converted = object->ConvertToType(t, triObjectClassID);
	TriObject* tri = dynamic_cast<TriObject*>(converted);
	if(tri)
		out = tri->GetMesh();
	// A conversion may return the object itself, which is not ours to delete. Only a separate
	// result is freed, and only after its mesh has been copied.
	if(converted && converted != object)
		converted->DeleteThis();
	return tri != nullptr;
}

} // namespace

ParamBlockDesc2* lightParamBlockDesc()
{
	// Built on the first call and shared by all lights afterwards; the constructor calls this so
	// that the block's description exists before any block is made.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), LIGHT_CLASS_INDEX);
	return desc;
}

void* VM_Light_ClassDesc::Create(BOOL loading)
{
	return new VM_Light(loading != FALSE);
}

VM_Light::VM_Light(bool loading)
{
	// The descriptor must be joined before MakeAutoParamBlocks can create a block from it. A light
	// made for loading or cloning gets no block here, because one arrives later through
	// SetReference.
	lightParamBlockDesc();
	meshValidity.SetEmpty();
	if(!loading)
		classDescriptor(LIGHT_CLASS_INDEX)->MakeAutoParamBlocks(this);
}

VM_Light::~VM_Light()
{
	// The rollouts were created on the parameter block, so they close before the reference to it
	// is dropped.
	EndEditParams(nullptr, 0, nullptr);
	DeleteAllRefs();
}

namespace
{

// A slot in maps only, not a map id of the descriptor: the rollout kept here is created with
// MAP_SHAPE.
constexpr int MAP_IES = 3;
constexpr int DIALOG_MAIN = 140, DIALOG_COMMON = 136, DIALOG_IES = 139;
constexpr int CONTROL_VERTICES = 752, CONTROL_FACES = 750, CONTROL_IES_EDIT = 698;

} // namespace

void VM_Light::BeginEditParams(Interface* ip, ULONG, Animatable*)
{
	// Closes rollouts left from an earlier call, so that opening twice does not show them twice.
	EndEditParams(ip, 0, nullptr);
	editInterface = ip;
	if(!pblock)
		return;
	// The main map comes first because rebuildShapeRollout and showIESRollout take an empty main
	// slot to mean a closed panel and do nothing.
	maps[MAP_MAIN] = CreateCPParamMap2(MAP_MAIN, pblock, ip, hInstance, DIALOG_MAIN, "Main parameters", 0);
	// The item order must match the dialog and title tables in rebuildShapeRollout, as the same
	// type value indexes both.
	maps[MAP_MAIN]->SetItems(light_type, { "cylinder", "disk", "sphere", "quad", "mesh" });
	maps[MAP_MAIN]->SetItems(light_display_mode, { "icon + shape", "icon only", "shape only" });
	maps[MAP_COMMON] = CreateCPParamMap2(MAP_COMMON, pblock, ip, hInstance, DIALOG_COMMON, "Common parameters", 0);
	maps[MAP_COMMON]->SetItems(light_emission_unit, { "lm", "cd", "nits", "lux" });
	rebuildShapeRollout(pblock->GetInt(light_type, 0));
	showIESRollout(pblock->GetInt(light_ies, 0) != 0);
}

void VM_Light::EndEditParams(Interface*, ULONG, Animatable*)
{
	// Slots are taken by reference so that each one is cleared as its map goes. Calling this with
	// no panel open does no harm, which the destructor and BeginEditParams rely on.
	for(IParamMap2*& map : maps)
	{
		if(map)
			DestroyCPParamMap2(map);
		map = nullptr;
	}
	editInterface = nullptr;
}

// Replaces the shape rollout with the one for the given type. The type is an argument because the
// accessor calls this while the block still holds the previous one.
void VM_Light::rebuildShapeRollout(int type)
{
	if(!maps[MAP_MAIN] || !pblock)
		return;
	if(maps[MAP_SHAPE])
		DestroyCPParamMap2(maps[MAP_SHAPE]);
	maps[MAP_SHAPE] = nullptr;
	static const int dialogs[5] = { 137, 138, 143, 142, 141 };
	static const char* const titles[5] = { "Cylinder parameters", "Disk parameters", "Sphere parameters", "Quad parameters", "Mesh parameters" };
	// An unknown type leaves the panel without a shape rollout. Otherwise the type indexes both
	// tables: 3 opens dialog 142, "Quad parameters".
	if(type < 0 || type > LIGHT_MESH)
		return;
	maps[MAP_SHAPE] = CreateCPParamMap2(MAP_SHAPE, pblock, editInterface, hInstance, dialogs[type], titles[type], 0);
	if(type == LIGHT_MESH)
	{
		INode* node = dynamic_cast<INode*>(pblock->GetReferenceTarget(light_mesh_node, 0));
		buildShapeMesh(0);
		// Passes true because the block may not yet say that this is a mesh light.
		refreshMeshCounts(node, true);
	}
}

// Shows the cached mesh's vertex and face counts, so the mesh has to be built beforehand. It acts
// only while a shape rollout is open and the type is mesh, by the flag or by the block; without a
// picked node both fields read "N/A".
void VM_Light::refreshMeshCounts(INode* meshNode, bool meshType)
{
	if(!maps[MAP_SHAPE] || !pblock || !(meshType || pblock->GetInt(light_type, 0) == LIGHT_MESH))
		return;
	UIControl& vertices = maps[MAP_SHAPE]->addControl(CONTROL_VERTICES, TYPE_EDITBOX);
	UIControl& faces = maps[MAP_SHAPE]->addControl(CONTROL_FACES, TYPE_EDITBOX);
	vertices.text = meshNode ? std::to_string(mesh.getNumVerts()) : "N/A";
	faces.text = meshNode ? std::to_string(mesh.getNumFaces()) : "N/A";
}

// Creates or removes the rollout only when its state differs from the request, so repeated calls
// with the same value change nothing.
void VM_Light::showIESRollout(bool on)
{
	if(!maps[MAP_MAIN] || !pblock)
		return;
	if(on && !maps[MAP_IES])
	{
		// Uses the map id under which the IES file button is declared, but a slot of its own, so
		// that rebuilding the shape rollout leaves it in place.
		maps[MAP_IES] = CreateCPParamMap2(MAP_SHAPE, pblock, editInterface, hInstance, DIALOG_IES, "IES parameters", 0);
		VM_Light_DialogProc(this).showPath(maps[MAP_IES], pblock->GetStr(light_ies_profile, 0));
	}
	else if(!on && maps[MAP_IES])
	{
		DestroyCPParamMap2(maps[MAP_IES]);
		maps[MAP_IES] = nullptr;
	}
}

// The path comes from the accessor, ahead of the block's own update, and so is not read back from
// the block.
void VM_Light::refreshIESRollout(const MCHAR* path)
{
	if(maps[MAP_IES])
		VM_Light_DialogProc(this).showPath(maps[MAP_IES], path);
}

void VM_Light_DialogProc::showPath(IParamMap2* map, const MCHAR* path)
{
	map->addControl(CONTROL_IES_EDIT, TYPE_EDITBOX).text = path && *path ? path : "<none>";
}

// Returns 1 for a message it handled: opening the dialog shows the stored path, and Enter in the
// edit field writes the typed path to the block, whose accessor then refreshes the display.
LRESULT VM_Light_DialogProc::DlgProc(TimeValue, IParamMap2* map, HWND, UINT msg, WPARAM wParam, LPARAM)
{
	if(!light || !light->pblock || !map)
		return 0;
	UIControl& edit = map->addControl(CONTROL_IES_EDIT, TYPE_EDITBOX);
	if(msg == WM_INITDIALOG)
	{
		showPath(map, light->pblock->GetStr(light_ies_profile, 0));
		return 1;
	}
	if(msg == WM_CUSTEDIT_ENTER && (int)wParam == CONTROL_IES_EDIT)
	{
		light->pblock->SetValue(light_ies_profile, 0, edit.text.c_str());
		return 1;
	}
	return 0;
}

RefTargetHandle VM_Light::Clone(RemapDir& remap)
{
	// Constructed as if loading, so that it makes no block of its own and takes the cloned one
	// instead.
	VM_Light* copy = new VM_Light(true);
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	// SetReference stores only the block pointer, so the cached kind and display mode are carried
	// over by hand. The mesh is not copied; the new light starts with an empty validity and builds
	// its own.
	copy->lightKind = lightKind;
	copy->displayMode = displayMode;
	BaseClone(this, copy, remap);
	return copy;
}

void VM_Light::GetClassName(MSTR& s, bool) const
{
	s = lightClassName;
}

void* VM_Light::GetInterface(ULONG id)
{
	// The cast before the conversion to void* matters: it yields the address of the interface
	// base, which can differ from that of the light.
	if(id == VM_OBJECT_INTERFACE_ID)
		return static_cast<VM_Object_Interface*>(this);
	return GenLight::GetInterface(id);
}

void VM_Light::SetReference(int i, RefTargetHandle target)
{
	// A target of another type, or null, clears the pointer, which is why the methods below test
	// pblock.
	if(i == 0)
		pblock = dynamic_cast<IParamBlock2*>(target);
}

RefResult VM_Light::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL)
{
	if(message != REFMSG_CHANGE || !pblock || target != pblock)
		return REF_SUCCEED;
	switch(pblock->LastNotifyParamID())
	{
	case light_type:
	case light_radius:
	case light_width:
	case light_height:
	case light_mesh_node:
	case light_segments:
		// Only marks the mesh stale; the next draw, bounding box or export rebuilds it.
		meshValidity.SetEmpty();
		break;
	case light_targeted:
		// Switching targeting off saves the distance of the removed target, and switching it on
		// places the new target at that distance. A notification caused by this store ends in the
		// default case, so it does not loop.
		if(pblock->GetInt(light_targeted, 0))
			createTargetNodes(this, GetUIColor(35), pblock->GetFloat(light_target_distance, 0));
		else
			pblock->SetValue(light_target_distance, 0, removeTargetNode(this));
		break;
	default:
		break;
	}
	return REF_SUCCEED;
}

RefResult VM_Light::EvalLightState(TimeValue t, Interval& valid, LightState* ls)
{
	if(!ls || !pblock)
		return REF_FAIL;
	// Starts at the widest interval; GetIntensity passes it to the emission and exposure reads,
	// which narrow it to the keys around t.
	valid = FOREVER;
	const bool on = pblock->GetInt(light_on, t, 0) != 0;
	ls->on = on;
	ls->hotsize = ls->fallsize = -1.f;
	ls->shape = 1;
	switch(lightKind)
	{
	case LIGHT_CYLINDER:
	case LIGHT_SPHERE:
		ls->type = OMNI_LGT;
		break;
	case LIGHT_DISK:
	case LIGHT_QUAD:
		ls->type = SPOT_LGT;
		ls->aspect = 1.f;
		// Flat shapes emit over almost a half space, so they are given as a spot with a cone just
		// under 180 degrees. A disk keeps the round shape 1 set above, while a quad switches to 0,
		// the rectangular one.
		ls->hotsize = ls->fallsize = 179.5f;
		if(lightKind == LIGHT_QUAD)
			ls->shape = 0;
		break;
	default:
		// A mesh light keeps the kind the host gave.
		break;
	}
	ls->intens = on ? GetIntensity(t, valid) : 0.f;
	ls->color = on ? pblock->GetColor(light_color, t) : Color(0.f, 0.f, 0.f);
	ls->useNearAtten = FALSE;
	ls->nearAttenStart = 1.f;
	ls->nearAttenEnd = 1e20f;
	ls->attenStart = 1.f;
	ls->attenEnd = 1e20f;
	ls->overshoot = FALSE;
	ls->shadow = TRUE;
	ls->affectDiffuse = ls->affectSpecular = TRUE;
	if(ls->extra == 256)
		ls->extra = 288;
	return REF_SUCCEED;
}

ObjLightDesc* VM_Light::CreateLightDesc(INode* node, BOOL)
{
	return new VM_Light_LightDesc(node, this);
}

int VM_Light::GetUseLight()
{
	return pblock ? pblock->GetInt(light_on, 0) : 0;
}

void VM_Light::SetUseLight(int use)
{
	if(pblock)
		pblock->SetValue(light_on, 0, use ? 1 : 0);
}

void VM_Light::SetTDist(TimeValue, float f)
{
	// The distance is not animatable, so it is stored and read at time 0 whatever time the host
	// passes.
	if(pblock)
		pblock->SetValue(light_target_distance, 0, f);
}

float VM_Light::GetTDist(TimeValue)
{
	return pblock ? pblock->GetFloat(light_target_distance, 0) : 0.f;
}

Point3 VM_Light::GetRGBColor(TimeValue t, Interval& valid)
{
	Color c(1.f, 1.f, 1.f);
	if(pblock)
		pblock->GetValue(light_color, t, c, valid);
	return Point3(c.r, c.g, c.b);
}

void VM_Light::SetRGBColor(TimeValue t, const Point3& c)
{
	if(pblock)
		pblock->SetValue(light_color, t, Color(c.x, c.y, c.z));
}

float VM_Light::GetIntensity(TimeValue t, Interval& valid)
{
	if(!pblock)
		return 0.f;
	float emission = 0.f, exposure = 0.f;
	pblock->GetValue(light_emission, t, emission, valid);
	pblock->GetValue(light_exposure, t, exposure, valid);
	// Each exposure step doubles the emission: the defaults 1 and 8 give 1 * 2^8 = 256.
	return emission * std::pow(2.f, exposure);
}

void VM_Light::SetIntensity(TimeValue t, float f)
{
	if(pblock)
		pblock->SetValue(light_emission, t, f);
}

int VM_Light::Type()
{
	// Cylinder, sphere and mesh lights all count as omni here.
	return lightKind == LIGHT_DISK || lightKind == LIGHT_QUAD ? FSPOT_LIGHT : OMNI_LIGHT;
}

int VM_Light::GetSpotShape()
{
	return lightKind == LIGHT_QUAD ? 0 : 1;
}

// Takes the emitting node from the block; the accessor calls the other overload with a node the
// block does not hold yet.
void VM_Light::buildShapeMesh(TimeValue t)
{
	if(pblock)
		buildShapeMesh(t, dynamic_cast<INode*>(pblock->GetReferenceTarget(light_mesh_node, t)));
}

void VM_Light::buildShapeMesh(TimeValue t, INode* meshNode)
{
	if(meshValidity.InInterval(t) || !pblock)
		return;
	meshValidity = FOREVER;
	meshOn = pblock->GetInt(light_on, t) != 0;
	// Starts from an empty mesh, so an unknown type, or a mesh light without a usable node, ends
	// with no faces and draws no shape.
	mesh = Mesh();
	const float radius = pblock->GetFloat(light_radius, t);
	const float height = pblock->GetFloat(light_height, t);
	const int segments = pblock->GetInt(light_segments, t);
	switch(pblock->GetInt(light_type, t))
	{
	case LIGHT_CYLINDER:
	case LIGHT_DISK:
	{
		GenCylinder cylinder;
		cylinder.radius = radius;
		// A disk is a cylinder of height 0, which also makes the centring shift below zero. A
		// cylinder of height 10 moves from z 0..10 to -5..5.
		cylinder.height = pblock->GetInt(light_type, t) == LIGHT_DISK ? 0.f : height;
		cylinder.heightSegments = 1;
		cylinder.sides = segments;
		cylinder.capSegments = 1;
		cylinder.BuildMesh(t, mesh);
		// Centred on the origin.
		for(int i = 0; i < mesh.getNumVerts(); ++i)
			mesh.verts[i].z -= 0.5f * cylinder.height;
		break;
	}
	case LIGHT_SPHERE:
	{
		GenSphere sphere;
		sphere.radius = radius;
		sphere.segments = segments;
		sphere.BuildMesh(t, mesh);
		break;
	}
	case LIGHT_QUAD:
	{
		// Half sizes, so a 10 by 10 quad has corners at -5 and 5 in the z = 0 plane. The winding
		// of both faces gives a normal along -Z, the direction in which the target line is drawn.
		const float w = pblock->GetFloat(light_width, t) * 0.5f, h = height * 0.5f;
		mesh.setNumVerts(4);
		mesh.setVert(0, Point3(-w, -h, 0.f));
		mesh.setVert(1, Point3(-w, h, 0.f));
		mesh.setVert(2, Point3(w, h, 0.f));
		mesh.setVert(3, Point3(w, -h, 0.f));
		mesh.setNumFaces(2);
		mesh.setMapSupport(1, TRUE);
		mesh.setNumMapVerts(1, 4);
		mesh.Map(1).tv = { Point3(0.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(1.f, 1.f, 0.f), Point3(1.f, 0.f, 0.f) };
		mesh.faces[0].setVerts(0, 1, 2);
		// Hides the diagonal shared by the two triangles, the last edge of this face and the first
		// of the next, so that the quad shows only its outline.
		mesh.faces[0].setEdgeVisFlags(1, 1, 0);
		mesh.faces[1].setVerts(0, 2, 3);
		mesh.faces[1].setEdgeVisFlags(0, 1, 1);
		for(int f = 0; f < 2; ++f)
		{
			mesh.faces[f].setSmGroup(0);
			mesh.faces[f].setMatID(0);
			// Map vertices were listed in the same order as the corners, so the face's vertex
			// indices serve for both.
			mesh.Map(1).tf[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
		}
		break;
	}
	case LIGHT_MESH:
		// The copied mesh is in the picked node's object space; that node's own transform is not
		// applied.
		if(meshNode)
			copyTriMesh(meshNode->EvalWorldState(t).obj, t, mesh);
		break;
	default:
		break;
	}
}

CreateMouseCallBack* VM_Light::GetCreateMouseCallBack()
{
	// The callback is shared, so it is pointed at this light on each request and can serve only
	// one creation at a time.
	create_callback.light = this;
	return &create_callback;
}

// Draws marker, shape and target line with the colour the caller has set. The target line changes
// that colour, so it comes last. HitTest uses this method too, which keeps picking in step with
// what is shown.
void VM_Light::draw(GraphicsWindow& gw, TimeValue t, INode* inode)
{
	buildShapeMesh(t);
	gw.setTransform(inode->GetObjectTM(t));
	if(displayMode != LIGHT_DISPLAY_SHAPE)
	{
		const Point3 origin(0.f, 0.f, 0.f);
		gw.marker(&origin, BIG_BOX_MRKR);
	}
	if(displayMode != LIGHT_DISPLAY_ICON)
		for(int f = 0; f < mesh.getNumFaces(); ++f)
		{
			const Point3 corners[3] = { mesh.verts[mesh.faces[f].v[0]], mesh.verts[mesh.faces[f].v[1]], mesh.verts[mesh.faces[f].v[2]] };
			gw.polyline(3, corners, nullptr, 1, nullptr);
		}
	if(INode* target = inode->GetTarget())
	{
		const Matrix3 tm = inode->GetNodeTM(t);
		// The line is drawn in the light's scaled space, so the world distance is divided by the
		// length of the Z axis: at scale 2, a target 100 away gives 50. A zero axis gives length 0
		// instead of a division by zero.
		const float s = tm.GetRow(2).Length();
		const float d = s != 0.f ? (target->GetNodeTM(t).GetTrans() - tm.GetTrans()).Length() / s : 0.f;
		const Point3 line[2] = { Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, -d) };
		gw.setColor(LINE_COLOR, GetUIColor(36));
		gw.polyline(2, line, nullptr, 0, nullptr);
	}
}

int VM_Light::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
	GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
	if(!gw || !inode)
		return 0;
	buildShapeMesh(t);
	Color colour = GetUIColor(35);
	if(!meshOn)
		colour = Color(colour.r * 0.25f, colour.g * 0.25f, colour.b * 0.25f);
	// Frozen wins over selected, and either one replaces the light's own colour, dimmed or not.
	if(inode->IsFrozen())
		colour = GetUIColor(2);
	else if(inode->Selected())
		colour = GetUIColor(0);
	gw->setColor(LINE_COLOR, colour);
	draw(*gw, t, inode);
	return 0;
}

int VM_Light::HitTest(TimeValue t, INode* inode, int, int, int, const HitRegion* region, ViewExp* vpt)
{
	GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
	if(!gw || !inode || !region)
		return 0;
	// Clears the previous hit code so that only this drawing counts, and reads the result before
	// the region is removed, which returns the window to normal drawing.
	gw->setHitRegion(region);
	gw->clearHitCode();
	draw(*gw, t, inode);
	const int hit = gw->checkHitCode();
	gw->clearHitRegion();
	return hit;
}

void VM_Light::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
	box.Init();
	if(displayMode != LIGHT_DISPLAY_SHAPE)
	{
		// The icon: a small box whose size follows the view's scale.
		const float s = 0.005f * (vpt ? vpt->unitsPerPixel * 1000.f : 1.f);
		// With a view at 1 unit per pixel, s is 0.005 * 1000 = 5, so the box spans -5 to 5 on each
		// axis; without a view it is 0.005.
		box += Point3(-s, -s, -s);
		box += Point3(s, s, s);
	}
	if(displayMode != LIGHT_DISPLAY_ICON)
	{
		buildShapeMesh(t);
		for(int i = 0; i < mesh.getNumVerts(); ++i)
			box += mesh.verts[i];
	}
	// The target's world position is brought into the light's space by the inverse node matrix, so
	// that the box also encloses the target line.
	if(inode)
		if(INode* target = inode->GetTarget())
			box += target->GetNodeTM(t).GetTrans() * Inverse(inode->GetNodeTM(t));
}

void VM_Light::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
	Box3 local;
	GetLocalBoundBox(t, inode, vpt, local);
	box = inode ? local.transformed(inode->GetNodeTM(t)) : local;
}

// Creates the light's material and model and keeps them for getNode until endExport. A light that
// is off still exports its geometry, with a diffuse material that has no emission set.
void VM_Light::beginExport(VM_Scene_Interface& scene, INode* node)
{
	const TimeValue t = scene.getTime();
	const std::string name = node ? MSTR(node->GetName()).ToUTF8() : std::string();
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->layer = 0;
	diffuse->random_triangle_colours = false;
	Veltra::MaterialRef owner = diffuse.getPointer();
	if(pblock->GetInt(light_on, t))
	{
		// A map whose switch is off is treated as absent.
		Texmap* base = pblock->GetInt(light_base_texmap_on, t) ? pblock->GetTexmap(light_base_texmap, t) : nullptr;
		Texmap* emission = pblock->GetInt(light_emission_texmap_on, t) ? pblock->GetTexmap(light_emission_texmap, t) : nullptr;
		// A constant parameter is the colour alone: the intensity scales it here, and a map
		// gets it as its amount.
		const float intensity = GetIntensity(t);
		// With the default white, emission 1 and exposure 8, the constant colour is (256, 256,
		// 256); a map would instead get the amount 256.
		scene.makeWavelengthDependentParam(owner, diffuse->base_emission, base, Color((Point3)pblock->GetColor(light_color, t) * intensity), intensity);
		if(emission)
			scene.makeWavelengthDependentParam(owner, diffuse->emission, emission, Color(1.f, 1.f, 1.f), 1.f);
	}
	exportMaterial = new Veltra::SceneNodeMaterial(diffuse.getPointer());
	exportMaterial->setName(name + "_material");
	scene.getRootNode()->addNode(exportMaterial);

	buildShapeMesh(t);
	Veltra::SceneNodeMeshRef mesh_node;
	scene.makeMeshModel(mesh_node, exportModel, scene.makeHostMesh(mesh), node, 0);
	// Without a model there is nothing to attach a material or profile to; the material is already
	// in the scene and remains available from getNode.
	if(exportModel.isNull())
		return;
	Veltra::Vector<Veltra::SceneNodeRef> materials;
	materials.push_back(exportMaterial);
	exportModel->materials = materials;

	if(pblock->GetInt(light_ies, t))
	{
		const MCHAR* path = pblock->GetStr(light_ies_profile, 0);
		// An empty path is only logged, and the light is exported without a profile.
		if(path && *path)
		{
			Veltra::Vector<Veltra::IESProfileRef> profiles;
			profiles.push_back(new Veltra::IESProfile(MSTR(path).ToUTF8(), exportMaterial));
			exportModel->ies_profiles = profiles;
		}
		else
			VM_LogWindow::print("Empty IES profile for light: %s", name.c_str());
	}
	exportModel->invisible_to_camera = pblock->GetInt(light_visible_to_camera, t) == 0;
}

// Index 0 is the model and 1 the material. Any other index, or a node that was not created,
// returns false and leaves out unchanged.
bool VM_Light::getNode(VM_Scene_Interface&, int index, Veltra::SceneNodeRef& out)
{
	if(index == 0 && !exportModel.isNull())
		out = exportModel;
	else if(index == 1 && !exportMaterial.isNull())
		out = exportMaterial;
	else
		return false;
	return true;
}

// Drops the light's references to the exported nodes, so getNode returns nothing from here until
// the next beginExport.
void VM_Light::endExport(VM_Scene_Interface&)
{
	exportModel = Veltra::SceneNodeModelRef();
	exportMaterial = Veltra::SceneNodeMaterialRef();
}

// Creates the light by a drag from its centre: the first click places it, moves resize it, and the
// second click sets the final size. Only width and height follow the mouse; radius keeps its
// value.
int VM_Light_CreateCallBack::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat)
{
	if(!light || !light->pblock || msg == MOUSE_ABORT)
		return CREATE_ABORT;
	IPoint2 snapped;
	const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
	// The first point is the centre, so each side is twice the offset, whatever the drag
	// direction: from (0, 0) to (5, -3) gives width 10 and height 6.
	const auto setSize = [&] {
		light->pblock->SetValue(light_width, 0, std::fabs(2.f * (p.x - firstPoint.x)));
		light->pblock->SetValue(light_height, 0, std::fabs(2.f * (p.y - firstPoint.y)));
	};
	if(msg == MOUSE_POINT && point == 0)
	{
		// The wire colour belongs to the node, not the light, so the node is looked up and the
		// step is skipped when none is found.
		if(INode* node = findReferencingNode(light))
			node->SetWireColor(wireColour(GetUIColor(35)));
		firstMouse = m;
		IPoint2 unused;
		firstPoint = vpt->SnapPoint(m, unused, nullptr, 0);
		mat.SetTrans(firstPoint);
		return CREATE_CONTINUE;
	}
	if(msg == MOUSE_MOVE && point == 1)
	{
		setSize();
		return CREATE_CONTINUE;
	}
	if(msg == MOUSE_POINT && point == 1)
	{
		// Two clicks at practically the same point would make a light of no size, so creation is
		// abandoned.
		if((p - firstPoint).Length() < 0.001f)
			return CREATE_ABORT;
		setSize();
		return CREATE_STOP;
	}
	return CREATE_CONTINUE;
}

} // namespace VeltraMax
