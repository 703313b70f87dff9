#pragma once

// Camera objects in the stand-in host: the parameters a camera carries, read through the host's
// parameter interface (which can fail, as it does for a parameter an older host lacks), and the
// object's display-colour record.

#include "exporters/cveltra/fakehost/Evaluation.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fakehost
{

// Camera parameters: the zoom of a parallel camera, the projection (CAMERA_PROJECTION_PARALLEL
// or another value: perspective), the film width in millimetres, the horizontal and vertical
// fields of view in radians, the focus distance in host units, the film offsets (fractions).
constexpr int32_t CAMERA_ZOOM = 1000;
constexpr int32_t CAMERA_PROJECTION = 1001;
constexpr int32_t CAMERA_FILM_WIDTH = 1006;
constexpr int32_t CAMERA_FOV = 1008;
constexpr int32_t CAMERA_FOCUS = 1010;
constexpr int32_t CAMERA_FILM_OFFSET_X = 1118;
constexpr int32_t CAMERA_FILM_OFFSET_Y = 1119;
constexpr int32_t CAMERA_FOV_VERTICAL = 4600;
constexpr int32_t CAMERA_PROJECTION_PARALLEL = 1;

// The parameters of a new camera (makeObject gives every camera these): perspective, zoom 1,
// 36 mm film, a 36 mm lens (horizontal field 2 atan(1/2), vertical for a 4:3 film), focus at
// 2000 units, no film offset.
void initCameraParameters(BaseObject& camera);

// The host's parameter read: the value of the object's parameter, false when the object has no
// such parameter (here: no entry in its container).
bool getParameter(const BaseObject& object, int32_t id, Value& value_out);
// A parameter's value as an integer or real; false when the read fails or the value is neither.
bool getParameterInt(const BaseObject& object, int32_t id, int64_t& out);
bool getParameterReal(const BaseObject& object, int32_t id, double& out);

// An object's display colour: its mode (0 off, 1 automatic, 2 on), colour and flag.
struct DisplayColour
{
	int32_t mode = 0;
	Vector colour{ 1, 1, 1 };
	bool flag = false;
	bool operator==(const DisplayColour& other) const = default;
};
constexpr int32_t OBJECT_DISPLAY_COLOUR_MODE = 903;
constexpr int32_t OBJECT_DISPLAY_COLOUR = 904;
constexpr int32_t OBJECT_DISPLAY_COLOUR_FLAG = 905;
DisplayColour getDisplayColour(const BaseObject& object);
void setDisplayColour(BaseObject& object, const DisplayColour& colour);

} // namespace fakehost
