/*
 * Fills a new camera's container with starting values and reads parameters back with type checks.
 * The integer and real reads both go through getParameter and convert between the two number
 * types, while the display-colour pair works on the container directly.
 */
#include "exporters/cveltra/fakehost/Camera.h"

#include <cmath>

namespace fakehost
{

void initCameraParameters(BaseObject& camera)
{
	Container& c = camera.data;
	c.set(CAMERA_ZOOM, 1.0);
	c.set(CAMERA_PROJECTION, (int64_t)0);
	c.set(CAMERA_FILM_WIDTH, 36.0);
	// Each field is twice the arctangent of half the film size over the focal length: 18 / 36
	// gives about 0.927 radians. The vertical one takes half of 27 mm, so 13.5 / 36 gives about
	// 0.718.
	c.set(CAMERA_FOV, 2 * std::atan(18.0 / 36.0));
	c.set(CAMERA_FOV_VERTICAL, 2 * std::atan(13.5 / 36.0));
	c.set(CAMERA_FOCUS, 2000.0);
	c.set(CAMERA_FILM_OFFSET_X, 0.0);
	c.set(CAMERA_FILM_OFFSET_Y, 0.0);
}

bool getParameter(const BaseObject& object, int32_t id, Value& value_out)
{
	const Value* v = object.data.find(id);
	// An entry that holds no value counts as missing, and value_out stays untouched.
	if(!v || std::holds_alternative<std::monostate>(*v))
		return false;
	value_out = *v;
	return true;
}

bool getParameterInt(const BaseObject& object, int32_t id, int64_t& out)
{
	Value v;
	if(!getParameter(object, id, v))
		return false;
	// A real is cut toward zero, so 2.9 reads as 2.
	if(const int64_t* i = std::get_if<int64_t>(&v))
		out = *i;
	else if(const double* d = std::get_if<double>(&v))
		out = (int64_t)*d;
	else
		return false;
	return true;
}

bool getParameterReal(const BaseObject& object, int32_t id, double& out)
{
	Value v;
	if(!getParameter(object, id, v))
		return false;
	if(const double* d = std::get_if<double>(&v))
		out = *d;
	else if(const int64_t* i = std::get_if<int64_t>(&v))
		out = (double)*i;
	else
		return false;
	return true;
}

DisplayColour getDisplayColour(const BaseObject& object)
{
	DisplayColour d;
	d.mode = (int32_t)object.data.getInt(OBJECT_DISPLAY_COLOUR_MODE, 0);
	if(const Value* v = object.data.find(OBJECT_DISPLAY_COLOUR))
		if(const Vector* c = std::get_if<Vector>(v))
			d.colour = *c;
	d.flag = object.data.getBool(OBJECT_DISPLAY_COLOUR_FLAG, false);
	return d;
}

void setDisplayColour(BaseObject& object, const DisplayColour& colour)
{
	object.data.set(OBJECT_DISPLAY_COLOUR_MODE, (int64_t)colour.mode);
	object.data.set(OBJECT_DISPLAY_COLOUR, colour.colour);
	object.data.setBool(OBJECT_DISPLAY_COLOUR_FLAG, colour.flag);
}

} // namespace fakehost
