/*
 * Constructs the vertex normals control, which starts out enabled.
 */
#include "exporters/max/source/objects/VertexNormalsControl.h"

VertexNormalsControl::VertexNormalsControl()
:	enabled(true)
{}
