#pragma once

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/HostString.h"
#include "exporters/cveltra/fakehost/SharedString.h"

#include <cstdint>

// The compositing tag: hides an object from the camera (Boolean), gives it a mask name (text).
constexpr int32_t TAG_COMPOSITING = 1029978;
constexpr int32_t COMPOSITING_INVISIBLE_TO_CAMERA = 1100;
constexpr int32_t COMPOSITING_MASK_NAME = 1102;

// Render modes of an object: visible, hidden, inherited from above.
enum RenderMode : int32_t
{
	RENDER_MODE_ON = 0,
	RENDER_MODE_OFF = 1,
	RENDER_MODE_UNDEFINED = 2
};

// The state the scene walk hands down the object hierarchy: every visited object works on a
// copy of its parent's record, changed by the object itself (update).
struct ExportObjectData
{
	ExportObjectData(); // identity 0, render mode 2, no mask, flags off, depth 0, identity matrices

	// Takes over the object's render mode (unless undefined), its compositing tag, its local
	// matrix (not when this record is an instance's: its target keeps the instance's matrix),
	// counts a level below a unique-index generator and takes the object as texture owner when
	// it carries a texture tag.
	void update(const fakehost::BaseObject* object);
	void copyFrom(const ExportObjectData& source) { *this = source; }

	uint64_t identity;
	int32_t renderMode;
	bool invisibleToCamera;
	fakehost::SharedString maskName; // copies of the record share it
	bool instanceTarget; // the next object walked from this record is an instance's target
	bool uniqueIndex; // objects below are told apart by the host's unique index
	int32_t uniqueIndexDepth; // levels walked while uniqueIndex was on; never reset
	fakehost::Matrix globalMatrix;
	const fakehost::BaseObject* textureOwner;
	fakehost::Matrix textureOwnerMatrix;
	// The instance whose copy of its target this record walks (the target and its caches, not
	// the target's children); null outside one. Its copy goes by the instance's name.
	const fakehost::BaseObject* instance;

	// The host's name for what the object exports as here: the instance's for its copy.
	const std::string& nameOf(const fakehost::BaseObject& object) const;
};

// Determinant of the matrix's three axes.
double axesDeterminant(const fakehost::Matrix& m);
