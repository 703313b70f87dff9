#pragma once

#include "core/Exception.h"

#include <string>

// Failure to set up a camera: invalid lens or sensor values, or an unusable transform.
class CameraExcep : public Veltra::Exception
{
public:
	explicit CameraExcep(const std::string& message) : Veltra::Exception(message) {}
};
