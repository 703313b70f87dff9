#pragma once

// The stand-in host's material previews: the messages a material plug-in gets around its preview
// and their data, the material-preview service (library 1011152) with its parameter support, the
// render of a preview document into a bitmap, and a preview document as the host builds one
// from its preview scene.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/Material.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fakehost
{

class AliasTranslation;
class Thread;

// The preview messages, in the host's order of use: the document's one-time set-up (data: the
// preview Document), the scene before each preview (PreviewScene), the parameter id of the
// preview (an int32 to fill), the preview options (PreviewOptions), the picture (PreviewImage).
constexpr int32_t MSG_PREVIEW_SET_UP_DOCUMENT = 1011149;
constexpr int32_t MSG_PREVIEW_PREPARE_SCENE = 1011142;
constexpr int32_t MSG_PREVIEW_PARAMETER_ID = 1011143;
constexpr int32_t MSG_PREVIEW_OPTIONS = 1011147;
constexpr int32_t MSG_PREVIEW_RENDER_IMAGE = 1011148;
// The function library of the material-preview service.
constexpr int32_t LIBRARY_MATERIAL_PREVIEW = 1011152;

// Render data: the render engine (a video post plug-in id, or the host's standard engine), and
// the setting the preview render writes besides the size (RDATA_XRES, RDATA_YRES).
constexpr int32_t RDATA_RENDER_ENGINE = 5300;
constexpr int32_t RENDER_ENGINE_STANDARD = 1;
constexpr int32_t RDATA_PREVIEW_SETTING = 5002;
// Results of rendering a document into a bitmap.
constexpr int32_t RENDERRESULT_OK = 0;
constexpr int32_t RENDERRESULT_FAILED = 1;
constexpr int32_t RENDERRESULT_USER_BREAK = 2;
// The flags a material preview renders with: into the picture viewer (1) as a preview (8).
constexpr uint32_t RENDERFLAGS_MATERIAL_PREVIEW = 9;

// Where the preview shows its object: the transform the service applies to it.
struct PreviewObjectInfo
{
	Matrix transform;
};

struct PreviewScene
{
	Document* document = nullptr; // the preview document
	Document* sourceDocument = nullptr; // the material's own document, or null
	AliasTranslation* translation = nullptr;
	PreviewObjectInfo* objectInfo = nullptr; // or null
	Link* link = nullptr; // a material link to point at the preview's material, or null
	bool scenePrepared = false; // the plug-in's answer
};

struct PreviewOptions
{
	bool first = false;
	bool second = false;
	bool third = true;
	int32_t number = 0;
};

struct PreviewImage
{
	Document* document = nullptr; // the prepared preview document, or null
	Bitmap* bitmap = nullptr; // the picture to fill
	Thread* thread = nullptr; // the preview's thread, whose break stops the render
	bool preview = false; // the editor's quick preview: the host's standard engine renders it
	int32_t result = -1; // the render's result, as the plug-in stores it
};

// The service: whether the object information's transform is the identity (each component
// within 1e-7), and the transform applied to the object (left of its matrices).
bool previewTransformIsIdentity(const PreviewObjectInfo& info);
void applyPreviewTransform(const PreviewObjectInfo& info, BaseObject& object);

// The preview data a parameter read answers: the settings' preview data with the update counter
// and the material the plug-in gave.
class MaterialPreviewAnswer : public MaterialPreviewData
{
public:
	int32_t updateCount = 0;
	const Material* material = nullptr;
};
// The service's parameter support for a preview parameter: the read answers a
// MaterialPreviewAnswer of the preview data under id (new data without one), the write stores the
// preview data given; both set DESCFLAGS_SET_PARAM_SET in flags. False for a value that is not
// preview data.
bool getPreviewParameter(const Container& settings, Value& value_out, int32_t& flags, int32_t id, int32_t update_count, const Material& material);
bool setPreviewParameter(Container& settings, const Value& value, int32_t& flags, int32_t id);

// One render into a bitmap: the engine it used (RDATA_RENDER_ENGINE), the size, flags, result.
struct PreviewRenderRecord
{
	int64_t engine;
	int32_t width, height;
	uint32_t flags;
	int32_t result;
};
std::vector<PreviewRenderRecord>& previewRenders();

// Renders the document into the bitmap at the size of its active render data (RDATA_XRES,
// RDATA_YRES; the bitmap is made that size). Engine RENDER_ENGINE_STANDARD leaves the bitmap's
// pixels as they are (the stand-in has no renderer of its own); any other engine renders
// through the enabled video post plug-in of that type (renderDocument), its RGBA output copied
// into the bitmap. A thread whose break test answers true stops the render: the result is then
// RENDERRESULT_USER_BREAK; RENDERRESULT_FAILED without render data, plug-in or picture.
int32_t renderDocumentToBitmap(Document& document, Bitmap& bitmap, uint32_t flags, Thread* thread);

// A preview document as the host makes one for a material: a polygon cube "Object" (edge 160,
// 400 in front of the view camera, a corner towards it, with a texture tag), a quad "Polygon" behind it, the plane
// "Floor" below with the host material "Floor", two lights ("Light" above left, "Fill" after it
// at the right), the background object "Sky" with the host material "Environment", and render
// data with the host's standard engine.
std::unique_ptr<Document> makeMaterialPreviewDocument();

} // namespace fakehost
