#include "exporters/max/source/VertexNormalsControl.h"

VertexNormalsControl::VertexNormalsControl()
:	enabled(true)
{}
