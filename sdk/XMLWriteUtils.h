#pragma once

#include "sdk/VeltraString.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraException.h"
#include "core/Reference.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Veltra
{
class OStream;
class WavelengthDependentParam;
class WavelengthIndependentParam;
class DisplacementParam;
class Vec3Param;
struct KeyFrame;

// Told the fraction of the scene written so far.
class WriteProgressListener
{
public:
	virtual ~WriteProgressListener() {}
	virtual void setWriteProgress(double fraction) = 0;
};

// A number that is not finite, refused by the writers below.
class NonFiniteNumberException : public VeltraException
{
public:
	using VeltraException::VeltraException;
};
} // namespace Veltra

// Options and running state of one scene write.
class XMLWriteContext
{
public:
	XMLWriteContext()
	:	absolute_paths(false), relative_inside_scene_dir(false), write_uids(true), target_version(0), next_texture_index(0), progress(nullptr), deferred_exports(nullptr)
	{}

	Veltra::String scene_path;
	Veltra::String scene_dir; // Directory part of scene_path.
	Veltra::String mesh_dir; // Where mesh files are exported; empty means beside the scene file.
	bool absolute_paths; // true: paths joined to scene_dir; false: relative to it.
	// With absolute_paths: a path inside scene_dir is still written relative to it, so that the
	// scene's folder can be moved or shared; only paths outside it are written whole.
	bool relative_inside_scene_dir;
	bool write_uids; // true: references are written as UIDs; false: by name.
	int32_t target_version; // 0 for the current format; 3 writes textures as indexed elements.
	int32_t next_texture_index; // Advanced by texture parameters in the version-3 form.
	Veltra::WriteProgressListener* progress; // May be null.
	// When set, the files exported from data held in memory (meshes, images) are not written
	// by the node writers but appended here as steps that write them, so that a writer holding
	// the scene's lock can leave the disk work until it has let go. Each step keeps the data
	// it writes alive. Null: written at once.
	std::vector<std::function<void()>>* deferred_exports;
};

// Runs the export now, or queues it on the context's deferred steps.
void runOrDeferExport(XMLWriteContext& context, std::function<void()> export_step);

// Writes "<name>" at the depth on creation and "</name>" when it goes out of scope, also when
// an exception leaves the scope.
class XMLElementScope
{
public:
	XMLElementScope(Veltra::OStream& stream, uint32_t depth, const char* name);
	~XMLElementScope() noexcept(false);

	XMLElementScope(const XMLElementScope&) = delete;
	XMLElementScope& operator=(const XMLElementScope&) = delete;

private:
	Veltra::OStream& stream;
	uint32_t depth;
	const char* name;
};

// One-line element writers. Each writes depth tabs, "<name>", the value, "</name>" and a line
// feed. Doubles use the shortest form that reads back to the same value.
namespace XMLWriteUtils
{

void writeTabs(Veltra::OStream& stream, uint32_t depth);
// Lines of an element with children: tabs, "<name>" or "</name>", line feed.
void writeOpenTag(Veltra::OStream& stream, uint32_t depth, const char* name);
void writeCloseTag(Veltra::OStream& stream, uint32_t depth, const char* name);

// The text of a number of the element name. A scene file holds finite numbers only (no reader
// takes "Inf" or "NaN" back): one that is not finite throws NonFiniteNumberException naming the
// element.
std::string numberText(double value, const char* name);

void writeDouble(Veltra::OStream& stream, uint32_t depth, const char* name, double value);
void writeInt(Veltra::OStream& stream, uint32_t depth, const char* name, int32_t value);
void writeBool(Veltra::OStream& stream, uint32_t depth, const char* name, bool value);
// An unassigned UID is written as 4294967295.
void writeUID(Veltra::OStream& stream, uint32_t depth, const char* name, Veltra::SceneNodeUID uid);
// A value with leading, trailing or doubled whitespace goes into a CDATA section unchanged
// (split where it holds "]]>"); any other value is escaped.
void writeCDATAString(Veltra::OStream& stream, uint32_t depth, const char* name, const Veltra::String& value);
// Writes the "path" element: the stored path joined to, or made relative to, the scene directory.
void writePath(Veltra::OStream& stream, uint32_t depth, const Veltra::String& stored_path, const XMLWriteContext& context);
// The path as writePath writes it.
Veltra::String pathForWriting(const Veltra::String& stored_path, const XMLWriteContext& context);

// The folder beside the scene file that exported files (meshes, in-memory textures) go to:
// the scene directory joined with the scene file's name, without extension, and the suffix.
// For /d/house.vls and "_meshes" that is /d/house_meshes.
Veltra::String exportDirBesideScene(const Veltra::String& scene_path, const Veltra::String& scene_dir, const char* suffix);

// Replaces & < > " with their entities; every other byte, the apostrophe included, is kept.
Veltra::String escapeXMLString(const Veltra::String& text);

// "<![CDATA[" + text + "]]>", with any "]]>" in the text split across two sections so the
// section cannot end early; reads back as the text.
Veltra::String makeCDATASection(const Veltra::String& text);

void writeVec2(Veltra::OStream& stream, uint32_t depth, const char* name, const double* v);
void writeVec2(Veltra::OStream& stream, uint32_t depth, const char* name, double x, double y);
void writeVec3(Veltra::OStream& stream, uint32_t depth, const char* name, const double* v);
void writeVec3(Veltra::OStream& stream, uint32_t depth, const char* name, double x, double y, double z);
// Four numbers in the given order (a 2x2 matrix row by row).
void writeMatrix2(Veltra::OStream& stream, uint32_t depth, const char* name, const double* m);
// A 3x3 matrix, row by row, as three lines: the opening tag, one line at depth + 1 with each
// of the nine numbers followed by a space, the closing tag.
void writeMatrix3(Veltra::OStream& stream, uint32_t depth, const char* name, const double* m);
// The "translation" element of a 2-D transform: a, one space, b.
void writeVec2Translation(Veltra::OStream& stream, uint32_t depth, double a, double b);

// The 3x3 identity, row by row, and whether nine numbers are exactly that.
extern const double IDENTITY3[9];
bool isIdentity3(const double* m);

// A "keyframe" element: time and pos, then "rotation_quaternion" (axis, angle) when the angle
// is not 0, then the matrix "S" when it is not the identity.
void writeKeyframe(Veltra::OStream& stream, uint32_t depth, const Veltra::KeyFrame& keyframe);

// A material input as an element named name inside an element at depth; nothing for a null
// parameter. In the version-3 form a texture parameter's full texture is written first, as a
// sibling at depth + 1.
void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Veltra::WavelengthDependentParam* param);
void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Veltra::WavelengthIndependentParam* param);
void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Veltra::DisplacementParam* param);
// The same for a normal map, under the element name "normal_map".
void writeNormalMapParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const Veltra::Vec3Param* param);

template <class T>
void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Reference<T>& param)
{
	writeParam(stream, depth, context, name, param.getPointer());
}
template <class T>
void writeNormalMapParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const Reference<T>& param)
{
	writeNormalMapParam(stream, depth, context, param.getPointer());
}

} // namespace XMLWriteUtils
