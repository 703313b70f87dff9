/*
 * Turns mouse positions into world points, lets a viewport look through a camera node, and plays a
 * list of mouse events through an object's creation callback. The callback moves the new node by
 * changing a matrix, which the host applies after the call.
 */
#include "exporters/max/fakehost/Creation.h"

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Objects.h"

#include <cmath>
#include <cstdio>

namespace MaxSDK
{

CreateMouseCallBack::~CreateMouseCallBack() {}

Point3 ViewExp::SnapPoint(const IPoint2& in, IPoint2& out, const Matrix3*, DWORD)
{
	out = in;
	// The construction plane is the world's XY plane, screen y growing downwards.
	Point3 p(in.x * unitsPerPixel, -in.y * unitsPerPixel, 0.f);
	if(snap && gridSpacing > 0.f)
	{
		// Rounds to the nearest grid line: with 2 units per pixel and a grid of 5, pixel (3, 4) is
		// (6, -8) and snaps to (5, -10).
		p.x = std::round(p.x / gridSpacing) * gridSpacing;
		p.y = std::round(p.y / gridSpacing) * gridSpacing;
	}
	return p;
}

void ViewExp::setViewCamera(INode* node, TimeValue t)
{
	camera = node;
	viewType = node ? VIEW_CAMERA : VIEW_PERSP_USER;
	if(!node)
		return;
	// World to camera: a node moved to (1, 2, 3) gives the translation (-1, -2, -3). A node whose
	// object is no camera sets just this transform and the view type.
	view.affineTM = Inverse(node->GetObjectTM(t));
	CameraObject* object = dynamic_cast<CameraObject*>(node->EvalWorldState(t).obj);
	if(!object)
		return;
	CameraState cs;
	Interval valid = FOREVER;
	object->EvalCameraState(t, valid, &cs);
	view.projType = cs.isOrtho ? PROJ_PARALLEL : PROJ_PERSPECTIVE;
	view.fov = cs.fov;
	view.distance = cs.tdist;
	view.hither = cs.hither;
	view.yon = cs.yon;
}

INode* runMouseCreation(ClassDesc* cd, ViewExp& vpt, const std::vector<MouseEvent>& events)
{
	// Runs on for the whole process, and state().reset() doesn't restart it.
	static int counter = 0;
	Object* object = cd ? static_cast<Object*>(cd->Create(FALSE)) : nullptr;
	CreateMouseCallBack* callback = object ? object->GetCreateMouseCallBack() : nullptr;
	if(!callback)
	{
		// No node refers to the object yet, so it is deleted directly; after CreateObjectNode an
		// abort deletes the node instead.
		if(object)
			object->DeleteThis();
		return nullptr;
	}
	INode* node = GetCOREInterface()->CreateObjectNode(object);
	char name[256];
	std::snprintf(name, sizeof(name), "%s_%03d", cd->ClassName(), ++counter);
	node->SetName(name);
	Matrix3 mat = node->GetNodeTM(0);
	int point = 0;
	for(const MouseEvent& e : events)
	{
		const int result = callback->proc(&vpt, e.msg, point, 0, e.at, mat);
		if(result == CREATE_ABORT)
		{
			GetCOREInterface()->DeleteNode(node);
			return nullptr;
		}
		// Applied before the stop test, so the matrix of the final call counts too.
		node->SetNodeTM(0, mat);
		if(result == CREATE_STOP)
			return node;
		if(e.msg == MOUSE_POINT)
			++point;
	}
	// Events that run out without a stop still leave the node in the scene.
	return node;
}

Color GetUIColor(int which)
{
	switch(which)
	{
	case 0: return Color(1.f, 1.f, 1.f); // selection
	case 2: return Color(0.53f, 0.6f, 0.75f); // frozen
	case 30: return Color(0.34f, 0.6f, 0.71f); // camera
	case 31: return Color(0.f, 0.5f, 0.f); // camera range
	case 35: return Color(0.25f, 0.45f, 0.6f); // camera target
	case 36: return Color(0.3f, 0.3f, 0.3f); // camera cone
	case 50: return Color(1.f, 0.5f, 0.f); // clip planes
	default: return Color(0.5f, 0.5f, 0.5f);
	}
}

} // namespace MaxSDK
