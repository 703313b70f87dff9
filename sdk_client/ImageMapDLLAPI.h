#pragma once

#include "sdk/InterfaceBase.h"

namespace Veltra
{

// Made by the factory under "ImageMapDLLAPI"; it offers nothing beyond being created and destroyed.
class ImageMapDLLAPI : public InterfaceBase
{
};

} // namespace Veltra
