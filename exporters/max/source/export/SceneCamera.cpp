// The camera record of the export scene: the scene's camera node and its near and far section
// planes, from the render camera (the plug-in's camera or a host camera) or from the viewport.

#include "exporters/max/source/export/SceneRecords.h"

#include "exporters/max/source/objects/CameraLens.h"
#include "exporters/max/source/objects/VM_Camera.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"
#include "exporters/max/source/renderer/VM_Renderer_Conversion.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"

#include <algorithm>
#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The lens radius of cameras that do not take part in depth of field.
constexpr double PINHOLE_LENS_RADIUS = 0.00001;
// Where an orthographic camera focuses and how far back it stands.
constexpr double FAR_AWAY = 999999.0;
// The smallest lens radius from an f-number: of the plug-in's camera, and of host cameras and
// the viewport.
constexpr double MIN_PLUGIN_LENS_RADIUS = 9.999999747378752e-6;
constexpr double MIN_HOST_LENS_RADIUS = 0.0001;
// Marks the camera node changed on a forced re-export.
constexpr uint32_t CAMERA_DIRTY_FLAGS = 33;

const char* const APERTURE_WARNING_TITLE = "VeltraMax Warning";
const char* const APERTURE_WARNING_DIALOG = "Bitmap for aperture diffraction is incorrect.\nPlease use texture node. Using circular aperture.";
const char* const APERTURE_WARNING_LOG = "Warning: Bitmap for aperture diffraction is incorrect. Please use texture node. Using circular aperture.";

// The aperture of shape 0 (circular), 1 (blades) or 2 (image; a circle, after the warning, when
// the map has no file); null for any other shape, which leaves the aperture as it was.
Veltra::ApertureShapeRef makeAperture(int shape, int num_blades, float blade_offset, float blade_curvature_radius, float start_angle,
	const std::string& image, void (*warn)())
{
	switch(shape)
	{
	case 0:
		return new Veltra::ApertureCircular();
	case 1:
		return new Veltra::ApertureGenerated(num_blades, blade_offset, blade_curvature_radius, start_angle);
	case 2:
		if(!image.empty())
			return new Veltra::ApertureImage(Veltra::String(image.c_str()));
		warn();
		return new Veltra::ApertureCircular();
	default:
		// The callers test for this null and then keep the aperture they already hold.
		return Veltra::ApertureShapeRef();
	}
}

// The reporter for loadRenderSettings(): the true argument asks the host for a dialog as well as a
// log entry.
void warnInHostDialog()
{
	GetCOREInterface()->Log()->LogEntry(SYSLOG_WARN, true, APERTURE_WARNING_TITLE, "%s", APERTURE_WARNING_DIALOG);
}

// The reporter for exportPluginCamera(), which writes a line to the log window and opens no
// dialog.
void warnInLogWindow()
{
	VM_LogWindow::print("%s", APERTURE_WARNING_LOG);
}

// The f-number is focal length over lens diameter, hence the 2 for a radius: 0.05 m at f/8 gives
// 0.003125 m. At f/360 the result is about 0.00007, which the host floor raises to 0.0001 and the
// plug-in floor leaves alone.
double lensRadius(double focal_length, double f_number, double floor)
{
	return std::max(focal_length / (2.0 * f_number), floor);
}

void setVector(double* out, const Point3& p)
{
	out[0] = p.x;
	out[1] = p.y;
	out[2] = p.z;
}

// One keyframe at time 0 at the position, in metres.
void setPosition(Veltra::SceneNodeCamera& cam, const Point3& p, double unit_scale)
{
	// Repeated exports would otherwise pile up keyframes on the same node.
	cam.keyframes.clear();
	Veltra::KeyFrame key;
	for(int i = 0; i < 3; ++i)
		key.pos[i] = p[i] * unit_scale;
	cam.keyframes.push_back(key);
}

} // namespace

// Copies the render setup's values to the node for host cameras and viewports; plug-in cameras
// bring their own. It must run before the lens-to-sensor distance is worked out, because that
// reads sensor_width. The lens radius is not set here but comes from hostLensRadius().
void Scene_Camera::applyRenderSettings(Veltra::SceneNodeCamera& cam) const
{
	cam.autofocus = autofocus;
	cam.aperture_shape = aperture;
	cam.obstacle_map = Veltra::String(obstacleMap.c_str());
	cam.exposure_duration = exposureDuration;
	cam.lens_shift_right_distance = lensShiftRight;
	cam.lens_shift_up_distance = lensShiftUp;
	// The host gives the width in millimetres and the node takes metres: 36 becomes 0.036.
	cam.sensor_width = GetRendApertureWidth() * 0.001;
}

// Fills the record only; the node changes at the next update(), which the emptied validity at the
// end brings about. A null block leaves the record as it was.
void Scene_Camera::loadRenderSettings(IParamBlock2* pblock, VM_Scene_Interface& scene)
{
	if(!pblock)
		return;
	exposureDuration = pblock->GetFloat(exposure_time, 0);
	lensShiftRight = pblock->GetFloat(lens_shift_right_distance, 0) * 0.001f;
	lensShiftUp = pblock->GetFloat(lens_shift_up_distance, 0) * 0.001f;
	// The qualified name is needed because the member autofocus hides the parameter ID of the same
	// name. The same holds for obstacle_map below.
	autofocus = pblock->GetInt(VeltraMax::autofocus, 0) == 1;
	const int shape = pblock->GetInt(aperture_shape, 0);
	// A blades offset past its range, or a rotation that is not a number, leaves no aperture to
	// pass light: a black picture. Held only where the blades are used, so no other shape warns.
	const auto blades = [&](ParamID id) {
		const float value = pblock->GetFloat(id, 0);
		return shape == 1 ? (float)heldToRange(pblock, id, value) : value;
	};
	// The image's file name is looked up only for shape 2; the other shapes pass an empty string
	// that makeAperture() does not read.
	Veltra::ApertureShapeRef made = makeAperture(shape, pblock->GetInt(num_blades, 0), blades(blade_offset), pblock->GetFloat(blade_curvature_radius, 0),
		blades(start_angle),
		shape == 2 ? scene.getTexmapFileName(pblock->GetTexmap(aperture_shape_image, 0)) : std::string(), warnInHostDialog);
	if(made)
		aperture = made;
	if(pblock->GetInt(use_radius, 0))
	{
		// One of apertureRadius and fNumber is in force and the other is set to -1.
		// hostLensRadius() takes the radius whenever it is not negative.
		apertureRadius = pblock->GetFloat(aperture_radius, 0);
		fNumber = -1.f;
	}
	else
	{
		apertureRadius = -1.f;
		fNumber = pblock->GetFloat(f_stop, 0);
	}
	if(pblock->GetInt(aperture_diffraction, 0))
		obstacleMap = scene.getTexmapFileName(pblock->GetTexmap(VeltraMax::obstacle_map, 0));
	else
		obstacleMap.clear();
	validity.SetEmpty();
}

// Null selects the stored viewport view. This does not force an export by itself: update() acts on
// the new node once DIRTY is set or the validity no longer covers the sample times.
void Scene_Camera::setCameraNode(INode* node)
{
	cameraNode = node ? node->GetHandle() : 0;
}

// Clearing the camera node is what makes update() use the view. A null view changes neither. As
// with setCameraNode(), the caller sets DIRTY when the export must happen at once.
void Scene_Camera::setView(const ViewParams* view_params)
{
	if(!view_params)
		return;
	cameraNode = 0;
	view = *view_params;
}

// Compares with the view stored by setView(), using an absolute tolerance of 0.001 per matrix
// entry, for the field of view and for the zoom, so that rounding noise is not taken for a move.
// Null counts as changed.
bool Scene_Camera::viewChanged(const ViewParams* view_params) const
{
	if(!view_params)
		return true;
	for(int r = 0; r < 4; ++r)
		for(int c = 0; c < 3; ++c)
			if(std::fabs(view.affineTM.GetRow(r)[c] - view_params->affineTM.GetRow(r)[c]) > 0.001f)
				return true;
	return view.projType != view_params->projType || std::fabs(view.fov - view_params->fov) >= 0.001f ||
		std::fabs(view.zoom - view_params->zoom) >= 0.001f;
}

// Call this only after lens_sensor_dist and focus_distance are set on the node, since the f-number
// case recovers the focal length from them. An explicit radius is returned as it is, without the
// floor.
double Scene_Camera::hostLensRadius() const
{
	if(apertureRadius >= 0.f)
		return apertureRadius;
	return lensRadius(focalLengthFromLensSensorDist(camera->lens_sensor_dist, camera->focus_distance), fNumber, MIN_HOST_LENS_RADIUS);
}

void Scene_Camera::update(VM_Scene_Interface& scene)
{
	Scene_Time& times = *scene.getTimeSamples();
	// DIRTY forces an export even when the record is still valid for the sample times. Without a
	// camera node there is nothing to write to.
	if(!camera || (times.coveredBy(validity) && !(flags & DIRTY)))
		return;
	const TimeValue t = scene.getTime();
	// A node deleted since setCameraNode() is no longer found by its handle, and the stored view
	// is exported in its place.
	INode* node = cameraNode ? dynamic_cast<INode*>(Animatable::GetAnimByHandle(cameraNode)) : nullptr;
	if(node)
	{
		const ObjectState os = node->EvalWorldState(times.shutterOpen);
		// Leaves before DIRTY is cleared or EXPORTED is set, so the camera keeps its values and
		// the next update() tries again.
		if(!os.obj || os.obj->SuperClassID() != CAMERA_CLASS_ID)
			return;
		camera->setName(Veltra::String(MSTR(node->GetName()).ToUTF8().c_str()));
		if(os.obj->ClassID() == VM_CAMERA_CLASS_ID)
			exportPluginCamera(scene, os.obj, t);
		else
			exportHostCamera(scene, os.obj, t);
		// Must follow the camera export, which sets the clip distances and the autofocus choice
		// that the transform step reads.
		exportNodeTransform(scene, node, t);
	}
	else
	{
		camera->setName(view.projType != PROJ_PERSPECTIVE ? "Orthographic" : "Perspective");
		exportViewport(scene);
	}
	if(flags & DIRTY)
	{
		// Only a forced export marks the node here; one caused by lapsed validity alone does not.
		camera->setDirtyFlags(CAMERA_DIRTY_FLAGS);
		flags &= ~DIRTY;
	}
	flags |= EXPORTED;
	// Comes last because exportNodeTransform() and exportViewport() each start the validity
	// afresh.
	times.widen(validity);
}

// Writes the plug-in camera's parameters straight to the node, without applyRenderSettings(). The
// part for each camera type sets only what that type uses, so other values on the node stay from
// earlier exports. The aperture, obstacle map and clip distances are handled alike for all types.
void Scene_Camera::exportPluginCamera(VM_Scene_Interface& scene, Object* object, TimeValue t)
{
	VM_Camera* vm_camera = dynamic_cast<VM_Camera*>(object);
	IParamBlock2* pb = vm_camera ? vm_camera->pblock : nullptr;
	if(!pb)
		return;
	Veltra::SceneNodeCamera& cam = *camera;
	const int type = pb->GetInt(cam_type, 0);
	cam.sensor_width = pb->GetFloat(cam_film_width, 0) * 0.001;
	if(type == CAMERA_ORTHOGRAPHIC)
	{
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
		cam.aperture_radius = PINHOLE_LENS_RADIUS;
		cam.focus_distance = FAR_AWAY;
		autofocus = false;
	}
	else if(type == CAMERA_SPHERICAL)
	{
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_Spherical;
		// The spherical camera takes over the lens distance and focus already on the node. With
		// 0.05 and 2.0 there, the focal length is 1 / (20 + 0.5), about 0.0488, and f/4 gives a
		// radius of about 0.0061.
		const double f = focalLengthFromLensSensorDist(cam.lens_sensor_dist, cam.focus_distance);
		cam.aperture_radius = lensRadius(f, pb->GetFloat(cam_f_number, t), MIN_PLUGIN_LENS_RADIUS);
	}
	else if(type == CAMERA_PERSPECTIVE)
	{
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
		// The focus is set first because both the focal-length mode and the lens radius depend on
		// it.
		cam.focus_distance = scene.getUnitScale() * vm_camera->getFocusDistance(t);
		// By focal length, 50 mm focused at 2 m gives 1 / (20 - 0.5), about 0.0513 m. By field of
		// view, a 36 mm film at 45 degrees gives 0.018 / tan(22.5 degrees), about 0.0435 m.
		if(pb->GetInt(cam_fov_mode, 0))
			cam.lens_sensor_dist = lensSensorDistFromFocalLength(pb->GetFloat(cam_lens_focal, t) * 0.001, cam.focus_distance);
		else
			cam.lens_sensor_dist = lensSensorDistFromFOV(pb->GetFloat(cam_fov, t) * CAMERA_DEG_TO_RAD, cam.sensor_width);
		// Works back from the sensor distance so that both modes share one radius formula. In
		// focal-length mode this returns the focal length that was entered.
		const double f = focalLengthFromLensSensorDist(cam.lens_sensor_dist, cam.focus_distance);
		cam.aperture_radius = lensRadius(f, pb->GetFloat(cam_f_number, t), MIN_PLUGIN_LENS_RADIUS);
		// Kept in the record; exportNodeTransform() copies it to the node afterwards.
		autofocus = pb->GetInt(cam_autofocus, 0) == 1;
		cam.lens_shift_right_distance = pb->GetFloat(cam_lens_shift_x, t);
		cam.lens_shift_up_distance = pb->GetFloat(cam_lens_shift_y, t);
		// The parameter is the reciprocal of the duration: 250 gives 0.004.
		cam.exposure_duration = 1.0 / pb->GetFloat(cam_expose_time, t);
	}

	const int shape = pb->GetInt(cam_aperture_shape, 0);
	Veltra::ApertureShapeRef made = makeAperture(shape, pb->GetInt(cam_num_blades, 0), pb->GetFloat(cam_blade_offset, 0),
		pb->GetFloat(cam_blade_curvature_radius, 0), pb->GetFloat(cam_start_angle, 0),
		shape == 2 ? scene.getTexmapFileName(pb->GetTexmap(cam_aperture_shape_image, 0)) : std::string(), warnInLogWindow);
	if(made)
		aperture = made;
	cam.aperture_shape = aperture;
	if(pb->GetInt(cam_aperture_diffraction, 0))
	{
		obstacleMap = scene.getTexmapFileName(pb->GetTexmap(cam_obstacle_map, 0));
		cam.obstacle_map = Veltra::String(obstacleMap.c_str());
	}
	else
		obstacleMap.clear();

	// Distances stay in host units, and -1 stands for off. Zero is a real distance that puts the
	// plane at the camera, so the later tests use >= 0.
	nearClip = pb->GetInt(cam_near_clip_on, 0) ? pb->GetFloat(cam_near_clip, t) : -1.f;
	farClip = pb->GetInt(cam_far_clip_on, 0) ? pb->GetFloat(cam_far_clip, t) : -1.f;
}

void Scene_Camera::exportHostCamera(VM_Scene_Interface& scene, Object* object, TimeValue t)
{
	CameraObject* host_camera = dynamic_cast<CameraObject*>(object);
	if(!host_camera)
		return;
	CameraState state;
	state.cbStruct = sizeof(CameraState);
	Interval state_validity = FOREVER;
	host_camera->EvalCameraState(t, state_validity, &state);

	Veltra::SceneNodeCamera& cam = *camera;
	// Runs first, since the next line needs the sensor width it sets. A 24 mm aperture with a
	// field of view of 0.9 radians gives 0.012 / tan(0.45), about 0.0248 m.
	applyRenderSettings(cam);
	cam.lens_sensor_dist = lensSensorDistFromFOV(state.fov, cam.sensor_width);
	if(state.isOrtho)
	{
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
		cam.aperture_radius = PINHOLE_LENS_RADIUS;
		cam.focus_distance = FAR_AWAY;
	}
	else
	{
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
		cam.focus_distance = scene.getUnitScale() * state.tdist;
		// Needs the two distances set just above.
		cam.aperture_radius = hostLensRadius();
	}
	// One host switch governs both ends, so the planes go on and off together.
	nearClip = state.manualClip ? state.hither : -1.f;
	farClip = state.manualClip ? state.yon : -1.f;
}

// Creates the plane the first time it is needed and adds it to the scene once. Switching off only
// disables it, so the same node serves later exports. Point and normal are ignored when enabled is
// false.
void Scene_Camera::setPlane(VM_Scene_Interface& scene, Veltra::SceneNodeSectionPlaneRef& plane, bool enabled, const Point3& point,
	const Point3& normal)
{
	if(!enabled)
	{
		if(plane)
			plane->enabled = false;
		return;
	}
	if(!plane)
	{
		plane = new Veltra::SceneNodeSectionPlane();
		scene.getRootNode()->addNode(plane);
	}
	plane->enabled = true;
	setVector(plane->normal, normal);
	setVector(plane->point, point);
}

void Scene_Camera::exportNodeTransform(VM_Scene_Interface& scene, INode* node, TimeValue)
{
	const double unit_scale = scene.getUnitScale();
	Veltra::SceneNodeCamera& cam = *camera;
	// Starts from FOREVER so that GetObjectTM() below can narrow it to the range over which the
	// node's transform holds.
	validity = FOREVER;
	setVector(cam.forwards, Point3(0.f, 1.f, 0.f));
	setVector(cam.up, Point3(0.f, 0.f, 1.f));
	cam.autofocus = autofocus;

	const Matrix3 m = node->GetObjectTM(scene.getTimeSamples()->shutterOpen, &validity);
	// Host cameras look along their negative Z axis, so the view direction is row 2 negated; row 1
	// is up and row 3 the position. Normalizing keeps a scaled node from stretching the clip
	// distances.
	const Point3 d = -m.GetRow(2).Normalize();
	const Point3 p = m.GetRow(3);
	// The point is found in host units and then scaled: a near distance of 5 with a scale of 0.01
	// lies 0.05 m in front of the camera. The near normal points along the view and the far normal
	// back, so the planes face each other.
	setPlane(scene, nearPlane, nearClip >= 0.f, (p + d * nearClip) * (float)unit_scale, d);
	setPlane(scene, farPlane, farClip >= 0.f, (p + d * farClip) * (float)unit_scale, -d);

	setVector(cam.up, m.GetRow(1).Normalize());
	setVector(cam.forwards, d);
	setPosition(cam, p, unit_scale);
}

void Scene_Camera::exportViewport(VM_Scene_Interface& scene)
{
	const double unit_scale = scene.getUnitScale();
	Veltra::SceneNodeCamera& cam = *camera;
	validity = FOREVER;
	// The view's matrix leads from world to view space, so its inverse holds the camera's axes and
	// position.
	Matrix3 c = Inverse(view.affineTM);
	applyRenderSettings(cam);
	const Point3 up = c.GetRow(1).Normalize();
	// This is the axis pointing back from the scene, opposite to d in exportNodeTransform(), which
	// is why forwards is set to -d below.
	const Point3 d = c.GetRow(2).Normalize();
	if(view.projType == PROJ_PARALLEL)
	{
		camera->setName("Orthographic");
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
		// Moves the camera back along the view axis, in host units, so that the scene lies in
		// front of it. The position is read from c only after this.
		c.SetTrans(c.GetTrans() + d * (float)FAR_AWAY);
		// Replaces the width from applyRenderSettings(), as the zoom sets the visible extent here:
		// zoom 2 at a scale of 0.01 gives 8 m.
		cam.sensor_width = unit_scale * view.zoom * 400.0;
		cam.focus_distance = FAR_AWAY;
	}
	else
	{
		camera->setName("Perspective");
		cam.camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
		cam.lens_sensor_dist = lensSensorDistFromFOV(view.fov, cam.sensor_width);
		cam.focus_distance = unit_scale * view.distance;
		cam.aperture_radius = hostLensRadius();
	}
	setVector(cam.up, up);
	setVector(cam.forwards, -d);
	const Point3 p = c.GetTrans();
	setPosition(cam, p, unit_scale);
	// Planes left on by an earlier render camera would otherwise go on cutting the viewport's
	// picture.
	if(nearPlane)
		nearPlane->enabled = false;
	if(farPlane)
		farPlane->enabled = false;
}

} // namespace VeltraMax
