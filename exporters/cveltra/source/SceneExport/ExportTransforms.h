#pragma once

#include "exporters/cveltra/fakehost/Host.h"
#include "sdk/KeyFrame.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"

class ExportFrame;

namespace Veltra
{
class SceneNodeModel;
}

// Host placements as the renderer's transform keyframes. The host's second and third axes are
// exchanged ((x, y, z) becomes (x, z, y)) and lengths scaled by the frame's unit scale.

// Appends a keyframe for the host's global matrix at the frame's time fraction: its rotation
// part as the keyframe's axis and angle, its offset as the position, an identity S. A list that
// gets its first keyframe after time 0 gets a copy at time 0 first.
void addTransformKeyframe(Veltra::Vector<Veltra::KeyFrame>& keyframes, const fakehost::Matrix& m, const ExportFrame& frame);
// The model's rotation becomes the stretch of the matrix (scale, shear, mirroring), axis-swapped;
// the rotation itself goes to the keyframes.
void setModelRotation(Veltra::SceneNodeModel& model, const fakehost::Matrix& m);
// A further keyframe for a model or sphere node; false (nothing added) for other nodes.
bool appendNodeKeyframe(Veltra::SceneNode& node, const fakehost::Matrix& m, const ExportFrame& frame);

// Finishes a keyframe list: one that ends before time 1 is extended by a copy of its last
// keyframe at 1; one that does not move is cut to its first keyframe.
void completeKeyframes(Veltra::Vector<Veltra::KeyFrame>& keyframes);
// completeKeyframes on every model and sphere node of the frame's object map.
void completeNodeKeyframes(ExportFrame& frame);
