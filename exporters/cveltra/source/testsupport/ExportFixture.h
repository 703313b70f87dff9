#pragma once

// An exporter for tests: records the objects handed to the converters, with their identities
// and global matrices, and makes a sphere node for each sphere primitive (the geometry
// converters' part) so that frames have nodes to place.

#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "sdk/SceneNodeSphere.h"

#include <string>
#include <vector>

class RecordingExporter : public VeltraSceneExporter
{
public:
	using VeltraSceneExporter::VeltraSceneExporter;

	struct Visit
	{
		const fakehost::BaseObject* object;
		std::string name;
		uint64_t identity;
		fakehost::Matrix global;
		int32_t frame;
	};
	std::vector<Visit> visits;
	// Made in place of a sphere when set (a test's node that fails to finalise, say).
	std::function<Veltra::SceneNodeRef(ExportFrame&)> makeNode;

protected:
	Veltra::SceneNodeRef convertObject(fakehost::BaseObject* object, const ExportObjectData& record, ExportFrame& frame) override
	{
		visits.push_back({ object, object->name, record.identity, record.globalMatrix, currentFrame });
		if(object->type != fakehost::OBJECT_SPHERE)
			return Veltra::SceneNodeRef();
		if(makeNode)
		{
			Veltra::SceneNodeRef node = makeNode(frame);
			frame.sceneRoot->addNode(node);
			return node;
		}
		Reference<Veltra::SceneNodeSphere> sphere = new Veltra::SceneNodeSphere();
		sphere->setName(object->name.c_str());
		sphere->material = frame.defaultMaterial;
		addTransformKeyframe(sphere->keyframes, record.globalMatrix, frame);
		frame.sceneRoot->addNode(sphere);
		return sphere;
	}
};

// A host matrix that only moves.
inline fakehost::Matrix translation(double x, double y, double z)
{
	fakehost::Matrix m;
	m.off = { x, y, z };
	return m;
}
