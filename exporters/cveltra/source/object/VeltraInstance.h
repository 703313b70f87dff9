#pragma once

// The instance object: a generator standing for another object of the document (its link
// 10000). It draws the linked object at its own place in the editor, the export treats it as an
// instance of that object, and a build for an external renderer gets a copy of the object as
// its virtual object.

#include "exporters/cveltra/fakehost/ObjectPlugins.h"

#include <cstdint>

namespace VeltraInstanceParam
{
constexpr int32_t LINK = 10000;
constexpr int32_t DISPLAY = 10011; // editor display: one of the three modes
constexpr int32_t DISPLAY_BOX = 10012;
constexpr int32_t DISPLAY_WIREFRAME = 10013;
constexpr int32_t DISPLAY_SHADED = 10014;
} // namespace VeltraInstanceParam

constexpr int32_t VELTRA_INSTANCE_ID = 1022273;
// The flag of the host's object display for a linked object drawn shaded, and its colour.
constexpr int64_t INSTANCE_DRAW_OBJECT_FLAGS = 1073741824;

class VeltraInstance : public fakehost::ObjectData
{
public:
	static fakehost::ObjectData* alloc();

	bool init(fakehost::BaseObject& object) override;
	bool getDescription(fakehost::BaseObject& object, fakehost::Description& description, int64_t& flags) override;
	// The linked object's box; none (size 0) when the link names the instance or one of its
	// ancestors, or an instance whose size is being asked for already; a 100-unit cube without a
	// linked object.
	void getDimension(fakehost::BaseObject& object, const fakehost::Document& document, fakehost::Vector& centre, fakehost::Vector& radius) override;
	// In the object pass: the linked object at the instance's global matrix, in its display mode.
	bool draw(fakehost::BaseObject& object, int32_t pass, fakehost::View& view, fakehost::DrawHelp& help) override;
	// For a build for an external renderer (flag 4, without flag 2) of an enabled instance with a
	// linked object: a copy of that object at the identity; else (or when copying fails) none.
	std::shared_ptr<fakehost::BaseObject> getVirtualObjects(fakehost::BaseObject& object, const fakehost::Document& document, int32_t build_flags) override;

	// Draws the object and, when the matrix is not final, its following siblings: each at the
	// matrix (final) or the matrix times its local matrix, with its children, its caches and
	// the objects nested instances link to, in the display mode; visible is what the editor
	// visibility inherits. A link to an instance whose linked object is being drawn already is
	// not followed.
	static void drawLinkedObject(fakehost::BaseObject* first, fakehost::View& view, fakehost::DrawHelp& help, const fakehost::Matrix& matrix, bool final,
		int32_t display_mode, int32_t pass, bool visible);
};

// The object the instance links to, in the document; null for none.
fakehost::BaseObject* linkedObject(const fakehost::Document* document, const fakehost::BaseObject& instance);

bool registerInstanceObject();
