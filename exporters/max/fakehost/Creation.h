#pragma once

// Creation of objects by mouse in a viewport: the mouse messages, the callback an object hands
// the host, the host's run of a creation from a list of mouse events, and the interface colours
// the host's theme gives.

#include "exporters/max/fakehost/Renderers.h"

#include <vector>

namespace MaxSDK
{

struct IPoint2
{
	int x = 0, y = 0;
	IPoint2() = default;
	IPoint2(int x, int y) : x(x), y(y) {}
};

enum : int
{
	MOUSE_ABORT = 0,
	MOUSE_IDLE = 1,
	MOUSE_POINT = 2,
	MOUSE_MOVE = 3,
	MOUSE_DBLCLICK = 4,
	MOUSE_FREEMOVE = 6
};

enum : int
{
	CREATE_CONTINUE = 1,
	CREATE_STOP = 0,
	CREATE_ABORT = -1
};

// Snap flags of ViewExp::SnapPoint.
constexpr DWORD SNAP_IN_3D = 0x0001;

class CreateMouseCallBack
{
public:
	virtual ~CreateMouseCallBack();
	// One mouse message of the creation: point counts the clicks so far, mat is the new node's
	// transform, which the host applies after the call. The answer continues, stops or aborts.
	virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
};

struct MouseEvent
{
	int msg;
	IPoint2 at;
};

// Creates an object of the class and its node (named after the class and a counter), then runs
// the object's callback over the events: a click advances the point count, every answer is
// followed by the node taking mat. An aborted creation deletes the node; the answer is the new
// node, or null.
INode* runMouseCreation(ClassDesc* cd, ViewExp& vpt, const std::vector<MouseEvent>& events);

// The host's interface colours by index (the theme's defaults).
Color GetUIColor(int which);

} // namespace MaxSDK
