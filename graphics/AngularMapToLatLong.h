#pragma once

#include "core/Reference.h"

class Image;

// Converts an angular light probe into a latitude-longitude environment map of the same
// width and height (row 0 looks straight up, columns run once around the horizon). Pixels
// are bilinear, wrapping lookups of the probe.
Reference<Image> angularMapToLatLong(const Image& probe);
