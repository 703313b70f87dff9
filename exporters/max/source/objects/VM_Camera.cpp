/*
 * Keeps the camera's settings in one parameter block and answers the host's questions about
 * projection, focus, drawing and editing from it. A change in the block arrives at
 * NotifyRefChanged, which creates or removes the target node, refreshes the open rollouts and
 * marks the cached viewport data stale. Field of view and focal length are two views of one
 * quantity: the accessor derives one from the other at each read, through the relations in
 * CameraLens.h. Focus distance is worked out per node and left in targetDistance, which the depth
 * limits, the camera state and the drawing read, so it must be computed before them.
 */
#include "exporters/max/source/objects/VM_Camera.h"

#include "exporters/max/source/objects/CameraLens.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/TargetNodes.h"

#include "exporters/max/fakehost/Node.h"

#include <algorithm>
#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The index of the camera's descriptor in the class registry.
constexpr int CAMERA_CLASS_INDEX = 16;

// Parameter maps: general, by type, aperture, tone (the last has no rollout).
constexpr int MAP_GENERAL = 0;
constexpr int MAP_TYPE = 1;
constexpr int MAP_APERTURE = 2;
constexpr int MAP_TONE = 3;

// Reads "fov" and "lens_focal" through each other: the one that "fov_mode" does not drive is
// what the other implies for the film width and the focus distance.
class VM_Camera_PBAccessor : public PBAccessor
{
public:
	// Replaces the value being read and stores nothing. Example for fov_mode 0 with the defaults,
	// 45 degrees, a 36 mm film and focus at 100: d = 0.036 / (2 tan 22.5°) = 0.04346, and
	// lens_focal reads about 43.44. In mode 1 a focal length of 50 makes fov read about 39.6.
	void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t, Interval&) override
	{
		// Film width and f-number carry this accessor too and leave here unchanged. That also ends
		// the nested call made by reading the film width below.
		if(id != cam_fov && id != cam_lens_focal)
			return;
		VM_Camera* camera = dynamic_cast<VM_Camera*>(owner);
		if(!camera || !camera->pblock)
			return;
		IParamBlock2* pb = camera->pblock;
		// Raw reads: the values this accessor does not change.
		const int fov_mode = pb->GetInt(cam_fov_mode, t);
		// Film width and focal length are stored in thousandths of the unit the lens formulas work
		// in, hence 0.001 on the way in and 1000 on the way out.
		const double sensor_width = pb->GetFloat(cam_film_width, t) * 0.001;
		if(id == cam_fov && fov_mode == 1)
		{
			const double focus = camera->getFocusDistance(t);
			// Reading lens_focal enters this accessor again, but in mode 1 neither branch applies
			// to it, so the stored value comes back and the recursion stops. The other branch
			// relies on the same for fov in mode 0.
			const double d = lensSensorDistFromFocalLength(pb->GetFloat(cam_lens_focal, t) * 0.001, focus);
			v.f = (float)(CAMERA_RAD_TO_DEG * fovFromLensSensorDist(d, sensor_width));
		}
		else if(id == cam_lens_focal && fov_mode == 0)
		{
			const double focus = camera->getFocusDistance(t);
			const double d = lensSensorDistFromFOV(pb->GetFloat(cam_fov, t) * CAMERA_DEG_TO_RAD, sensor_width);
			v.f = (float)(1000.0 * focalLengthFromLensSensorDist(d, focus));
		}
	}
};

// One accessor serves every camera: it holds no state and finds its camera through the owner
// argument. The descriptor keeps its address, so it needs static lifetime.
VM_Camera_PBAccessor camera_accessor;
VM_Camera_CreateCallBack create_callback;

// A colour as the host's wire colours hold it: red in the low byte, then green, then blue.
DWORD wireColour(const Color& c)
{
	// Each channel is cut to a whole number, not rounded, and must lie in 0 to 1 to fit its byte.
	// Example: (1, 0.5, 0) gives 255, 127 and 0, packed as 0x007FFF.
	return (DWORD)(uint8_t)(c.r * 255.f) | ((DWORD)(uint8_t)(c.g * 255.f) << 8) | ((DWORD)(uint8_t)(c.b * 255.f) << 16);
}

// Short names for the two flags the table below repeats: R resets to the default, A lets the
// parameter be animated.
constexpr int R = P_RESET_DEFAULT;
constexpr int A = P_ANIMATABLE;
#define VM_CAM_CHECK(map, id) p_ui, map, TYPE_SINGLECHEKBOX, id
#define VM_CAM_SPIN(map, edit, spin) p_ui, map, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, SPIN_AUTOSCALE
#define VM_CAM_BOOL(pid, name, def, map, box) pid, name, TYPE_BOOL, R, 0, p_default, def, VM_CAM_CHECK(map, box), p_end
// The casts matter because the values travel through a variable argument list, where nothing
// converts them: an integer passed where a double is read would garble this entry and those after
// it.
#define VM_CAM_FLOAT(pid, name, flags, def, lo, hi, map, edit, spin) \
	pid, name, TYPE_FLOAT, flags, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), VM_CAM_SPIN(map, edit, spin), p_end
#define VM_CAM_FLOAT_SCALED(pid, name, flags, def, lo, hi, map, edit, spin, scale) \
	pid, name, TYPE_FLOAT, flags, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		p_ui, map, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, (double)(scale), p_end

// In the descriptor's order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeDesc()
{
	// The combo boxes give an item count and zeros in place of string ids; their texts are set
	// with SetItems when the rollouts are made. Each p_end closes one parameter and the last one
	// closes the block, so a missing one shifts everything behind it. P_TRANSIENT keeps
	// lens_sensor_dist out of saved scenes.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_MULTIMAP | P_VERSION, 1, 0,
		cam_type, "type", TYPE_INT, R, 0, p_default, 0, p_ui, MAP_GENERAL, TYPE_INT_COMBOBOX, 590, 3, 0, 0, 0, p_end,
		VM_CAM_BOOL(cam_targeted, "targeted", FALSE, MAP_GENERAL, 915),
		cam_target_distance, "target_distance", TYPE_FLOAT, A, 0, p_default, 100.0, p_end,
		VM_CAM_BOOL(cam_show_horizon, "show_horizon", FALSE, MAP_GENERAL, 607),
		cam_display_mode, "display_mode", TYPE_INT, R, 0, p_default, 0, p_ui, MAP_GENERAL, TYPE_INT_COMBOBOX, 608, 3, 0, 0, 0, p_end,
		VM_CAM_BOOL(cam_display_clipping, "display_clipping", FALSE, MAP_GENERAL, 605),
		VM_CAM_BOOL(cam_display_depth, "display_depth", TRUE, MAP_GENERAL, 606),
		cam_fov_mode, "fov_mode", TYPE_INT, R, 0, p_default, 0, p_ui, MAP_TYPE, TYPE_RADIO, 2, 1012, 1013, p_end,
		cam_fov, "fov", TYPE_FLOAT, A, 0, p_default, 45.0, p_range, 0.00001, 360.0, VM_CAM_SPIN(MAP_TYPE, 655, 656),
			p_accessor, &camera_accessor, p_end,
		cam_lens_focal, "lens_focal", TYPE_FLOAT, A, 0, p_default, 0.0, p_range, 0.00001, 999999.0, VM_CAM_SPIN(MAP_TYPE, 710, 711),
			p_accessor, &camera_accessor, p_end,
		cam_lens_sensor_dist, "lens_sensor_dist", TYPE_FLOAT, P_TRANSIENT, 0, p_default, 0.0, p_accessor, &camera_accessor, p_end,
		cam_f_number, "f_number", TYPE_FLOAT, A, 0, p_default, 8.0, p_range, 0.1, 360.0, VM_CAM_SPIN(MAP_TYPE, 682, 683),
			p_accessor, &camera_accessor, p_end,
		cam_film_width, "film_width", TYPE_FLOAT, R, 0, p_default, 36.0, p_range, 0.1, 360.0, VM_CAM_SPIN(MAP_TYPE, 837, 838),
			p_accessor, &camera_accessor, p_end,
		VM_CAM_FLOAT(cam_film_scale, "film_scale", R, 30.0, 0.00001, 999999.0, MAP_TYPE, 835, 836),
		VM_CAM_FLOAT(cam_expose_time, "expose_time", A, 200.0, 0.00001, 999999.0, MAP_TYPE, 645, 648),
		VM_CAM_BOOL(cam_autofocus, "autofocus", FALSE, MAP_TYPE, 547),
		VM_CAM_BOOL(cam_manual_focus, "manual_focus", FALSE, MAP_TYPE, 654),
		VM_CAM_FLOAT(cam_focus_distance, "focus_distance", A, 100.0, 0.00001, 999999.0, MAP_TYPE, 714, 716),
		VM_CAM_FLOAT(cam_lens_shift_x, "lens_shift_x", A, 0.0, -10.0, 10.0, MAP_TYPE, 712, 713),
		VM_CAM_FLOAT(cam_lens_shift_y, "lens_shift_y", A, 0.0, -10.0, 10.0, MAP_TYPE, 715, 717),
		VM_CAM_BOOL(cam_near_clip_on, "near_clip_on", FALSE, MAP_TYPE, 592),
		VM_CAM_FLOAT(cam_near_clip, "near_clip", A, 1.0, 0.0, 999999.0, MAP_TYPE, 1005, 1006),
		VM_CAM_BOOL(cam_far_clip_on, "far_clip_on", FALSE, MAP_TYPE, 591),
		VM_CAM_FLOAT(cam_far_clip, "far_clip", A, 10000.0, 0.0, 999999.0, MAP_TYPE, 1007, 1008),
		cam_aperture_shape, "aperture_shape", TYPE_INT, R, 0, p_default, 0, p_ui, MAP_APERTURE, TYPE_INT_COMBOBOX, 540, 3, 0, 0, 0, p_end,
		VM_CAM_BOOL(cam_vignetting, "vignetting", TRUE, MAP_APERTURE, 982),
		cam_num_blades, "num_blades", TYPE_INT, R, 0, p_default, 5, p_range, 3, 64,
			p_ui, MAP_APERTURE, TYPE_SPINNER, EDITTYPE_INT, 530, 531, 1.0, p_end,
		VM_CAM_FLOAT(cam_blade_curvature_radius, "blade_curvature_radius", R, 3.0, 0.5, 999999.0, MAP_APERTURE, 532, 533),
		VM_CAM_FLOAT(cam_blade_offset, "blade_offset", R, 0.4, 0.3, 0.75, MAP_APERTURE, 534, 535),
		VM_CAM_FLOAT(cam_start_angle, "start_angle", R, 0.0, -180.0, 180.0, MAP_APERTURE, 538, 539),
		cam_aperture_shape_image, "aperture_shape_image", TYPE_TEXMAP, R, 0, p_ui, MAP_APERTURE, TYPE_TEXMAPBUTTON, 840, p_end,
		VM_CAM_BOOL(cam_aperture_diffraction, "aperture_diffraction", FALSE, MAP_APERTURE, 1010),
		VM_CAM_BOOL(cam_post_process_diffraction, "post_process_diffraction", TRUE, MAP_APERTURE, 1011),
		cam_obstacle_map, "obstacle_map", TYPE_TEXMAP, R, 0, p_ui, MAP_APERTURE, TYPE_TEXMAPBUTTON, 767, p_end,
		cam_white_balance, "white_balance", TYPE_INT, R, 0, p_default, 3, p_ui, MAP_TONE, TYPE_INT_COMBOBOX, 1009, 12,
			0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, p_end,
		VM_CAM_FLOAT(cam_whitepoint_x, "whitepoint_x", R, 0.4, 0.0, 1.0, MAP_TONE, 998, 999),
		VM_CAM_FLOAT(cam_whitepoint_y, "whitepoint_y", R, 0.4, 0.0, 1.0, MAP_TONE, 1000, 1001),
		VM_CAM_BOOL(cam_tone_override_on, "tone_override_on", FALSE, MAP_TONE, 945),
		cam_tone_response, "tone_response", TYPE_STRING, R, 0, p_default, "dscs315", p_end,
		VM_CAM_FLOAT_SCALED(cam_tone_film_iso, "tone_film_iso", R, 200.0, 0.00001, 999999.0, MAP_TONE, 939, 940, 50.0),
		VM_CAM_FLOAT_SCALED(cam_tone_ev_adjust, "tone_ev_adjust", R, 0.0, -20.0, 20.0, MAP_TONE, 933, 936, 0.5),
		p_end);
}

} // namespace

ParamBlockDesc2* cameraParamBlockDesc()
{
	// Made at the first use, so that it joins the camera's descriptor after that is constructed.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), CAMERA_CLASS_INDEX);
	return desc;
}

void* VM_Camera_ClassDesc::Create(BOOL loading)
{
	return new VM_Camera(loading != FALSE);
}

// With loading set no block is made here, so pblock stays null until a reference is set. That is
// why most methods test it first.
VM_Camera::VM_Camera(bool loading)
:	pblock(nullptr),
	targetDistance(100.f),
	typeBeforeOrtho(CAMERA_PERSPECTIVE)
{
	// The block's descriptor has to be joined to the class before MakeAutoParamBlocks can build a
	// block from it.
	cameraParamBlockDesc();
	if(!loading)
		classDescriptor(CAMERA_CLASS_INDEX)->MakeAutoParamBlocks(this);
}

VM_Camera::~VM_Camera()
{
	// The rollouts show pblock, so they are closed before the references are dropped.
	EndEditParams(nullptr, 0, nullptr);
	DeleteAllRefs();
}

void VM_Camera::GetClassName(MSTR& s, bool) const
{
	s = cameraClassName;
}

RefTargetHandle VM_Camera::GetReference(int i)
{
	return i == 0 ? pblock : nullptr;
}

// Reference 0 is the only one. A target that is null or of another type leaves pblock null.
void VM_Camera::SetReference(int i, RefTargetHandle target)
{
	if(i == 0)
		pblock = dynamic_cast<IParamBlock2*>(target);
}

// Only a change of the camera's own block is handled; other messages and targets are accepted
// without effect.
RefResult VM_Camera::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL)
{
	if(message != REFMSG_CHANGE || !pblock || target != pblock)
		return REF_SUCCEED;
	if(pblock->LastNotifyParamID() == cam_targeted)
	{
		// Switching the target off stores the distance removeTargetNode returns, and switching it
		// on again creates the target at the stored distance.
		if(pblock->GetInt(cam_targeted, 0))
			createTargetNodes(this, GetUIColor(35), pblock->GetFloat(cam_target_distance, 0));
		else
			pblock->SetValue(cam_target_distance, 0, removeTargetNode(this));
	}
	refreshRollouts(pblock->LastNotifyParamID());
	validity.SetEmpty();
	display.valid = false;
	return REF_SUCCEED;
}

// Manual focus wins, then the distance to the node's target, then 100. The result is also left in
// targetDistance, so each call changes what the depth limits and the drawing use next.
float VM_Camera::focusDistanceOf(TimeValue t, INode* node)
{
	float distance = 100.f;
	if(pblock && pblock->GetInt(cam_manual_focus, t))
		distance = pblock->GetFloat(cam_focus_distance, t);
	else if(node)
	{
		if(INode* target = node->GetTarget())
		{
			const Matrix3 tm = node->GetNodeTM(t);
			// Dividing by the length of the node's z axis turns a world distance into the camera's
			// own units: 200 world units under a scale of 2 give 100. A z axis of zero length
			// keeps the default instead of dividing by zero.
			const float s = tm.GetRow(2).Length();
			if(s != 0.f)
				distance = (tm.GetTrans() - target->GetNodeTM(t).GetTrans()).Length() / s;
		}
	}
	targetDistance = distance;
	return distance;
}

float VM_Camera::getFocusDistance(TimeValue t)
{
	return focusDistanceOf(t, findReferencingNode(this));
}

void VM_Camera::UpdateTargDistance(TimeValue t, INode* inode)
{
	focusDistanceOf(t, inode);
}

// Returns false for types other than perspective and then leaves both limits untouched, so the
// caller must set them.
bool VM_Camera::getDepthOfFieldLimits(TimeValue t, float& near_limit, float& far_limit)
{
	if(!pblock || pblock->GetInt(cam_type, t) != CAMERA_PERSPECTIVE)
		return false;
	const float f = pblock->GetFloat(cam_lens_focal, t);
	const float n = pblock->GetFloat(cam_f_number, t);
	// Taken from the last focusDistanceOf call and not worked out for a particular node, so
	// callers compute the focus distance first.
	const float focus = targetDistance;
	// Example: f = 50, n = 8 and focus 100 give h = 2500 * 4.5454545 / 16, about 710, with limits
	// of about 87.7 and 116.4.
	const float h = f * f * (4.5454545f / (n * 2.0f));
	near_limit = focus * h / (focus + h);
	// Once the focus distance reaches h there is no finite far limit; 0 stands for that, and
	// drawLines then leaves out the far grid.
	far_limit = h - focus > 0.f ? focus * h / (h - focus) : 0.f;
	return true;
}

RefResult VM_Camera::EvalCameraState(TimeValue t, Interval& valid, CameraState* cs)
{
	if(!cs || !pblock)
		return REF_FAIL;
	const int type = pblock->GetInt(cam_type, t);
	cs->isOrtho = type == CAMERA_ORTHOGRAPHIC;
	float fov = 45.f;
	pblock->GetValue(cam_fov, t, fov, valid);
	// The parameter may go up to 360 degrees, but a flat projection breaks down at 180, where the
	// tangent of the half angle has no finite value, so the angle is held to 176. A spherical
	// camera ignores the parameter.
	cs->fov = type == CAMERA_SPHERICAL ? CAMERA_MAX_FOV : std::min(fov, 176.f) * CAMERA_DEG_TO_RAD;
	cs->tdist = targetDistance;
	cs->horzLine = pblock->GetInt(cam_show_horizon, t);
	cs->manualClip = pblock->GetInt(cam_far_clip_on, t);
	cs->hither = pblock->GetFloat(cam_near_clip, t);
	cs->yon = pblock->GetFloat(cam_far_clip, t);
	cs->nearRange = 0.f;
	cs->farRange = 1000000.f;
	return REF_SUCCEED;
}

void VM_Camera::SetOrtho(BOOL b)
{
	if(!pblock)
		return;
	// The previous type is recorded only on a real change, so a second call with TRUE does not
	// overwrite it with orthographic. Before any recording it is perspective, from the
	// constructor.
	const int type = pblock->GetInt(cam_type, 0);
	if(b && type != CAMERA_ORTHOGRAPHIC)
	{
		typeBeforeOrtho = type;
		pblock->SetValue(cam_type, 0, (int)CAMERA_ORTHOGRAPHIC);
	}
	// Leaving orthographic projection goes back to the type the camera had before.
	else if(!b && type == CAMERA_ORTHOGRAPHIC)
		pblock->SetValue(cam_type, 0, typeBeforeOrtho);
}

BOOL VM_Camera::IsOrtho()
{
	return pblock && pblock->GetInt(cam_type, 0) == CAMERA_ORTHOGRAPHIC;
}

// Takes radians and stores degrees. In fov_mode 1 a read still gives the angle derived from the
// focal length, not the one stored here.
void VM_Camera::SetFOV(TimeValue t, float f)
{
	if(pblock)
		pblock->SetValue(cam_fov, t, f * CAMERA_RAD_TO_DEG);
}

float VM_Camera::GetFOV(TimeValue t, Interval&)
{
	if(!pblock)
		return 0.f;
	switch(pblock->GetInt(cam_type, t))
	{
	case CAMERA_PERSPECTIVE:
	case CAMERA_ORTHOGRAPHIC:
		return pblock->GetFloat(cam_fov, t) * CAMERA_DEG_TO_RAD;
	case CAMERA_SPHERICAL:
		return CAMERA_MAX_FOV;
	default:
		return 0.f;
	}
}

int VM_Camera::GetManualClip()
{
	return pblock ? pblock->GetInt(cam_far_clip_on, 0) : 0;
}

CreateMouseCallBack* VM_Camera::GetCreateMouseCallBack()
{
	// All cameras share one callback object, so it is pointed at this camera for each creation,
	// and the target of the previous one is cleared.
	create_callback.camera = this;
	create_callback.target = nullptr;
	return &create_callback;
}

// Creation runs in three stages: the first click places the camera and gives it a target, moving
// drags the target, and the second click ends it.
int VM_Camera_CreateCallBack::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat)
{
	if(!camera || !camera->pblock || msg == MOUSE_ABORT)
		return CREATE_ABORT;
	if(msg == MOUSE_POINT && point == 0)
	{
		// This must come before GetTarget below: the change reaches NotifyRefChanged, which
		// creates the target node.
		camera->pblock->SetValue(cam_targeted, 0, 1);
		INode* node = findReferencingNode(camera);
		if(node)
		{
			node->SetWireColor(wireColour(GetUIColor(30)));
			target = node->GetTarget();
		}
		// Placing the camera goes through mat; the target, a node of its own, is moved directly in
		// the next stage.
		mat.SetTrans(vpt->SnapPoint(m, m, nullptr, 0));
		return CREATE_CONTINUE;
	}
	if(msg == MOUSE_MOVE && point == 1)
	{
		if(target)
		{
			Matrix3 tm;
			tm.SetTrans(vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D));
			target->SetNodeTM(0, tm);
		}
		return CREATE_CONTINUE;
	}
	if(msg == MOUSE_POINT && point == 1)
	{
		// A second click less than one unit from the first counts as a click without a drag, and
		// the camera loses its target. Ending 0.5 units away does so, ending 5 units away keeps
		// it.
		if((vpt->SnapPoint(m, m, nullptr, 0) - mat.GetTrans()).Length() < 1.f)
			camera->pblock->SetValue(cam_targeted, 0, 0);
		return CREATE_STOP;
	}
	return CREATE_CONTINUE;
}

namespace
{

// Dialogs and titles of the rollouts.
constexpr int DIALOG_PARAMETERS = 130, DIALOG_ORTHOGRAPHIC = 131, DIALOG_PERSPECTIVE = 132, DIALOG_SPHERICAL = 133, DIALOG_APERTURE = 129,
	DIALOG_TONE = 134;

// The map that shows a parameter, or -1 for none.
int mapOf(ParamID id)
{
	// The range tests depend on the numeric order of the parameter ids, so an id inserted inside a
	// range takes on that range's map. Ids no test catches belong to the type rollout.
	if(id == cam_type || id == cam_targeted || (id >= cam_show_horizon && id <= cam_display_depth))
		return MAP_GENERAL;
	if(id >= cam_aperture_shape && id <= cam_obstacle_map)
		return MAP_APERTURE;
	if(id >= cam_white_balance && id <= cam_tone_film_iso)
		return MAP_TONE;
	if(id == cam_target_distance || id == cam_lens_sensor_dist || (id >= 34 && id <= 39))
		return -1;
	return MAP_TYPE;
}

} // namespace

void VM_Camera::BeginEditParams(Interface* ip, ULONG, Animatable*)
{
	// Stored first because createTypeRollouts opens its rollouts with it, now and at each later
	// change of type.
	editInterface = ip;
	if(!pblock)
		return;
	maps[MAP_GENERAL] = CreateCPParamMap2(MAP_GENERAL, pblock, ip, hInstance, DIALOG_PARAMETERS, "Parameters", 0);
	maps[MAP_GENERAL]->SetItems(cam_type, { "perspective", "orthographic", "spherical" });
	maps[MAP_GENERAL]->SetItems(cam_display_mode, { "selected", "always", "never" });
	createTypeRollouts();
}

// The pointers are cleared after destruction, so a repeated call, such as the destructor's after
// the panel has closed, destroys nothing twice.
void VM_Camera::EndEditParams(Interface*, ULONG, Animatable*)
{
	destroyTypeRollouts();
	if(maps[MAP_GENERAL])
		DestroyCPParamMap2(maps[MAP_GENERAL]);
	maps[MAP_GENERAL] = nullptr;
	editInterface = nullptr;
}

// Needs a non-null pblock; both callers are reached only after that test. The rollouts appear in
// the order they are created.
void VM_Camera::createTypeRollouts()
{
	const int type = pblock->GetInt(cam_type, 0);
	const int dialog = type == CAMERA_ORTHOGRAPHIC ? DIALOG_ORTHOGRAPHIC : type == CAMERA_SPHERICAL ? DIALOG_SPHERICAL : DIALOG_PERSPECTIVE;
	const char* title = type == CAMERA_ORTHOGRAPHIC ? "Orthographic" : type == CAMERA_SPHERICAL ? "Spherical" : "Perspective";
	maps[MAP_TYPE] = CreateCPParamMap2(MAP_TYPE, pblock, editInterface, hInstance, dialog, title, 0);
	maps[MAP_APERTURE] = CreateCPParamMap2(MAP_APERTURE, pblock, editInterface, hInstance, DIALOG_APERTURE, "Aperture", 0);
	maps[MAP_APERTURE]->SetItems(cam_aperture_shape, { "Circular", "Blades", "Image" });
	// White point and tone mapping last, below the aperture, whatever the type.
	maps[MAP_TONE] = CreateCPParamMap2(MAP_TONE, pblock, editInterface, hInstance, DIALOG_TONE, "Tone mapping", 0);
	// The position in the list is the stored value, counted from zero: the default of 3 is D65.
	maps[MAP_TONE]->SetItems(cam_white_balance, { "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" });
	// New controls know nothing of the switches yet, so their enabled state is set at once.
	updateEnables();
}

void VM_Camera::destroyTypeRollouts()
{
	for(const int m : { MAP_TYPE, MAP_APERTURE, MAP_TONE })
	{
		if(maps[m])
			DestroyCPParamMap2(maps[m]);
		maps[m] = nullptr;
	}
}

// Greys out the values whose switch is off. Maps that are not open are skipped, so it can run at
// any time while the block exists.
void VM_Camera::updateEnables()
{
	if(maps[MAP_TYPE])
	{
		maps[MAP_TYPE]->Enable(cam_focus_distance, pblock->GetInt(cam_manual_focus, 0));
		maps[MAP_TYPE]->Enable(cam_near_clip, pblock->GetInt(cam_near_clip_on, 0));
		maps[MAP_TYPE]->Enable(cam_far_clip, pblock->GetInt(cam_far_clip_on, 0));
	}
	if(maps[MAP_APERTURE])
	{
		const BOOL diffraction = pblock->GetInt(cam_aperture_diffraction, 0);
		maps[MAP_APERTURE]->Enable(cam_post_process_diffraction, diffraction);
		maps[MAP_APERTURE]->Enable(cam_obstacle_map, diffraction);
	}
	if(maps[MAP_TONE])
	{
		const BOOL override_on = pblock->GetInt(cam_tone_override_on, 0);
		maps[MAP_TONE]->Enable(cam_tone_film_iso, override_on);
		maps[MAP_TONE]->Enable(cam_tone_ev_adjust, override_on);
	}
}

void VM_Camera::FreeCaches()
{
	// The control that "fov_mode" does not drive shows the value derived from the other.
	if(pblock && maps[MAP_TYPE])
		maps[MAP_TYPE]->Invalidate(pblock->GetInt(cam_fov_mode, 0) == 1 ? cam_fov : cam_lens_focal);
	display = DisplayCache();
}

void VM_Camera::refreshRollouts(ParamID id)
{
	// No general rollout means the camera is not being edited, and there is nothing to refresh.
	if(!maps[MAP_GENERAL])
		return;
	if(id == cam_type)
	{
		// The type's own rollout takes the place of the previous one.
		destroyTypeRollouts();
		createTypeRollouts();
	}
	const int m = mapOf(id);
	if(m >= 0 && maps[m])
		maps[m]->Invalidate(id);
	// Each of these changes can alter the derived one of the pair, so both controls are redrawn
	// whichever of them was edited.
	if(maps[MAP_TYPE] && (id == cam_fov || id == cam_lens_focal || id == cam_fov_mode || id == cam_film_width ||
		id == cam_focus_distance || id == cam_manual_focus))
	{
		maps[MAP_TYPE]->Invalidate(cam_fov);
		maps[MAP_TYPE]->Invalidate(cam_lens_focal);
	}
	updateEnables();
}

// Shears along the view axis by replacing the z row: x and y move in proportion to z, a tenth per
// unit of shift. With a shift of 1 in x, the point (0, 0, -10) goes to (-1, 0, -10), while the
// origin stays put. Without a block the result is the identity.
Matrix3 VM_Camera::lensShiftTM(TimeValue t)
{
	Matrix3 tm;
	if(pblock)
		tm.SetRow(2, Point3(0.1f * pblock->GetFloat(cam_lens_shift_x, t), 0.1f * pblock->GetFloat(cam_lens_shift_y, t), 1.f));
	return tm;
}

ObjectState VM_Camera::Eval(TimeValue t)
{
	ObjectState os(this);
	os.tm = lensShiftTM(t);
	os.hasTM = true;
	return os;
}

namespace
{

// The corners of the frustum rectangle at distance d.
void frustumRectangle(float d, float tan_half, float aspect, Point3 out[4])
{
	const float x = d * tan_half, y = d * tan_half / aspect;
	out[0] = Point3(-x, -y, -d);
	out[1] = Point3(x, -y, -d);
	out[2] = Point3(x, y, -d);
	out[3] = Point3(-x, y, -d);
}

// The rectangle at distance d as a grid of 4 x 4 cells: five lines each way.
void drawGrid(GraphicsWindow& gw, float d, float tan_half, float aspect)
{
	Point3 r[4];
	frustumRectangle(d, tan_half, aspect, r);
	for(int i = 0; i <= 4; ++i)
	{
		const float u = i / 4.f;
		// Joins points at the same fraction of the bottom and top edges, while the next pair joins
		// the left and right edges. At u = 0.5 the two lines cross in the middle.
		const Point3 across[2] = { r[0] + (r[1] - r[0]) * u, r[3] + (r[2] - r[3]) * u };
		const Point3 down[2] = { r[0] + (r[3] - r[0]) * u, r[1] + (r[2] - r[1]) * u };
		gw.polyline(2, across, nullptr, 0, nullptr);
		gw.polyline(2, down, nullptr, 0, nullptr);
	}
}

} // namespace

// Works out what drawing and the bounding boxes share, in the camera's own space. It returns early
// while the cache is marked valid and the image aspect is the same.
void VM_Camera::updateDisplayCache(TimeValue t, INode* node)
{
	const float aspect = GetRendImageAspect();
	if(display.valid && display.validity.InInterval(t) && display.aspect == aspect)
		return;
	display = DisplayCache();
	display.aspect = aspect;
	display.validity = FOREVER;
	if(!pblock)
		return;
	display.type = pblock->GetInt(cam_type, t);
	// The constant is half of pi / 180, turning degrees straight into half the angle in radians:
	// 90 degrees give a tangent of 1.
	display.tanHalf = std::tan(pblock->GetFloat(cam_fov, t) * 0.008726646f);
	// Comes before the depth limits, which are computed from the targetDistance this call sets.
	const float d = node ? focusDistanceOf(t, node) : getFocusDistance(t);
	display.box += Point3(0.f, 0.f, 0.f);
	Point3 r[4];
	frustumRectangle(d, display.tanHalf, aspect, r);
	for(const Point3& p : r)
		display.box += p;
	if(pblock->GetInt(cam_display_depth, t))
	{
		if(!getDepthOfFieldLimits(t, display.depthNear, display.depthFar))
			display.depthNear = display.depthFar = 0.f;
		// A far limit of 0 shrinks the rectangle to the origin, already in the box. The near limit
		// needs no step of its own, as it lies between the origin and the focus rectangle.
		frustumRectangle(display.depthFar, display.tanHalf, aspect, r);
		for(const Point3& p : r)
			display.box += p;
	}
	if(pblock->GetInt(cam_display_clipping, t))
	{
		// A switched-off plane is stored as -1, which fails the test for positive distances in
		// drawLines.
		display.nearClip = pblock->GetInt(cam_near_clip_on, t) ? pblock->GetFloat(cam_near_clip, t) : -1.f;
		display.farClip = pblock->GetInt(cam_far_clip_on, t) ? pblock->GetFloat(cam_far_clip, t) : -1.f;
	}
	// The target's position is in world space and the box in the camera's, so it goes through the
	// inverse of the object transform.
	if(node)
		if(INode* target = node->GetTarget())
			display.box += Inverse(node->GetObjectTM(t)).PointTransform(target->GetNodeTM(t).GetTrans());
	display.valid = true;
}

// Shared by Display and HitTest, so what can be picked is exactly what is drawn. The node must not
// be null; both callers test it.
void VM_Camera::drawLines(GraphicsWindow& gw, TimeValue t, INode* node)
{
	updateDisplayCache(t, node);
	gw.setTransform(node->GetObjectTM(t));
	const Point3 origin(0.f, 0.f, 0.f);
	gw.marker(&origin, X_MRKR);
	Point3 r[4];
	// Drawn in the colour the caller has set. The later parts choose their own colours, so the
	// frustum and its grid have to come first.
	frustumRectangle(targetDistance, display.tanHalf, display.aspect, r);
	for(const Point3& corner : r)
	{
		const Point3 line[2] = { origin, corner };
		gw.polyline(2, line, nullptr, 0, nullptr);
	}
	drawGrid(gw, targetDistance, display.tanHalf, display.aspect);
	if(display.depthNear > 0.f)
	{
		gw.setColor(LINE_COLOR, GetUIColor(31));
		drawGrid(gw, display.depthNear, display.tanHalf, display.aspect);
		if(display.depthFar > 0.f)
			drawGrid(gw, display.depthFar, display.tanHalf, display.aspect);
	}
	for(const float clip : { display.nearClip, display.farClip })
		if(clip > 0.f)
		{
			gw.setColor(LINE_COLOR, GetUIColor(50));
			frustumRectangle(clip, display.tanHalf, display.aspect, r);
			// The fourth argument closes the outline from the last corner back to the first; the
			// diagonals then cross the plane out.
			gw.polyline(4, r, nullptr, 1, nullptr);
			const Point3 diagonal1[2] = { r[0], r[2] }, diagonal2[2] = { r[1], r[3] };
			gw.polyline(2, diagonal1, nullptr, 0, nullptr);
			gw.polyline(2, diagonal2, nullptr, 0, nullptr);
		}
	if(INode* target = node->GetTarget())
	{
		gw.setColor(LINE_COLOR, GetUIColor(36));
		const Point3 line[2] = { origin, Inverse(node->GetObjectTM(t)).PointTransform(target->GetNodeTM(t).GetTrans()) };
		gw.polyline(2, line, nullptr, 0, nullptr);
	}
}

int VM_Camera::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
	GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
	if(!gw || !inode)
		return 0;
	// Frozen is tested before selected, so a node that is both is drawn in the frozen colour.
	gw->setColor(LINE_COLOR, GetUIColor(inode->IsFrozen() ? 2 : inode->Selected() ? 0 : 30));
	drawLines(*gw, t, inode);
	return 0;
}

int VM_Camera::HitTest(TimeValue t, INode* inode, int, int, int, const HitRegion* region, ViewExp* vpt)
{
	GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
	if(!gw || !inode || !region)
		return 0;
	gw->setHitRegion(region);
	// Hits left from an earlier object would count for this camera, so the code is cleared before
	// drawing and read before the region is removed.
	gw->clearHitCode();
	drawLines(*gw, t, inode);
	const int hit = gw->checkHitCode();
	gw->clearHitRegion();
	return hit;
}

void VM_Camera::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box)
{
	updateDisplayCache(t, inode);
	box = display.box;
}

void VM_Camera::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box)
{
	updateDisplayCache(t, inode);
	// Without a node there is no transform to apply, and the box stays in the camera's own space.
	box = inode ? display.box.transformed(inode->GetObjectTM(t)) : display.box;
}

} // namespace VeltraMax
