/*
 * Moves preview data between a material's settings and the parameter interface, builds a preview
 * document and renders a document into a bitmap. A parameter read wraps the stored data in a fresh
 * answer, and a write strips such an answer back to plain data. The render takes engine and size
 * from the active render data; the built document sets only the engine. Whichever way a render
 * ends, it adds one record to the list behind previewRenders(), which grows until a caller empties
 * it.
 */
#include "exporters/cveltra/fakehost/MaterialPreview.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/MaterialParameters.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"

#include <cmath>

namespace fakehost
{

namespace
{

// A NaN compares false here, so a transform holding one does not count as the identity.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-7; }
bool near(const Vector& a, const Vector& b) { return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z); }

Matrix translated(double x, double y, double z)
{
	Matrix m;
	m.off = { x, y, z };
	return m;
}

// Writes the same matrix as local and global, which holds only for an object without a parent, as
// those of the preview document are.
std::shared_ptr<BaseObject> placed(std::shared_ptr<BaseObject> object, const Matrix& m)
{
	object->localMatrix = m;
	object->globalMatrix = m;
	return object;
}

// The host's background object.
constexpr int32_t OBJECT_SKY = 5105;

} // namespace


bool previewTransformIsIdentity(const PreviewObjectInfo& info)
{
	const Matrix identity;
	return near(info.transform.off, identity.off) && near(info.transform.v1, identity.v1) && near(info.transform.v2, identity.v2) &&
		near(info.transform.v3, identity.v3);
}

// Works on the matrices in place: a second call with the same information applies the transform
// once more.
void applyPreviewTransform(const PreviewObjectInfo& info, BaseObject& object)
{
	object.localMatrix = info.transform * object.localMatrix;
	object.globalMatrix = info.transform * object.globalMatrix;
}


// Always answers true: a missing value, another kind of value or other custom data leaves the
// answer's default preview type and empty scene name. The answer only borrows the material, so its
// pointer is good no longer than the material lives.
bool getPreviewParameter(const Container& settings, Value& value_out, int32_t& flags, int32_t id, int32_t update_count, const Material& material)
{
	auto answer = std::make_shared<MaterialPreviewAnswer>();
	if(const Value* v = settings.find(id))
		if(const auto* data = std::get_if<std::shared_ptr<CustomData>>(v))
			if(const auto* preview = dynamic_cast<const MaterialPreviewData*>(data->get()))
			{
				answer->previewType = preview->previewType;
				answer->sceneName = preview->sceneName;
			}
	answer->updateCount = update_count;
	answer->material = &material;
	// Converted to the base pointer first, the type that std::get_if asks for when the value is
	// read back.
	value_out = std::shared_ptr<CustomData>(answer);
	flags |= DESCFLAGS_SET_PARAM_SET;
	return true;
}

bool setPreviewParameter(Container& settings, const Value& value, int32_t& flags, int32_t id)
{
	const auto* data = std::get_if<std::shared_ptr<CustomData>>(&value);
	// A null data pointer also ends up as null here and is refused. A MaterialPreviewAnswer
	// passes, being derived from MaterialPreviewData, so a value that was read can be written
	// back.
	const auto* preview = data ? dynamic_cast<const MaterialPreviewData*>(data->get()) : nullptr;
	if(!preview)
		return false;
	// Stored as plain preview data: an answer's counter and material are not kept.
	auto stored = std::make_shared<MaterialPreviewData>();
	stored->previewType = preview->previewType;
	stored->sceneName = preview->sceneName;
	settings.set(id, std::shared_ptr<CustomData>(stored));
	flags |= DESCFLAGS_SET_PARAM_SET;
	return true;
}


std::vector<PreviewRenderRecord>& previewRenders()
{
	static std::vector<PreviewRenderRecord> records;
	return records;
}

int32_t renderDocumentToBitmap(Document& document, Bitmap& bitmap, uint32_t flags, Thread* thread)
{
	RenderData* rd = document.getActiveRenderData();
	const int64_t engine = rd ? rd->data.getInt(RDATA_RENDER_ENGINE) : 0;
	const int32_t w = rd ? (int32_t)rd->data.getInt(RDATA_XRES) : 0;
	const int32_t h = rd ? (int32_t)rd->data.getInt(RDATA_YRES) : 0;
	// Each return goes through this helper, so failed and stopped renders are recorded along with
	// the size and engine they were asked for.
	const auto done = [&](int32_t result) {
		previewRenders().push_back({ engine, w, h, flags, result });
		return result;
	};
	if(!rd || w <= 0 || h <= 0)
		return done(RENDERRESULT_FAILED);
	// Comes after the size check and before the break test: a missing size leaves the bitmap
	// alone, while a render stopped at once has already resized it.
	if(bitmap.width != w || bitmap.height != h)
		bitmap.init(w, h);
	if(thread && thread->testBreak())
		return done(RENDERRESULT_USER_BREAK);
	if(engine == RENDER_ENGINE_STANDARD)
		return done(RENDERRESULT_OK);
	// Only tells whether an enabled plug-in post of the engine's type exists; the pointer is not
	// handed to renderDocument.
	const VideoPost* engine_post = nullptr;
	for(const VideoPost& vp : rd->videoPosts)
		if(vp.type == engine && vp.plugin && !(vp.bits & BIT_VIDEOPOST_DISABLED))
			engine_post = &vp;
	if(!engine_post)
		return done(RENDERRESULT_FAILED);

	RenderContext context;
	context.outputSize = std::make_pair(w, h);
	RenderRequest request;
	request.renderFlags = flags;
	// The break test is polled from inside the render and passed on as context.stop. The lambda
	// holds context and thread by reference, which is enough because the request does not outlive
	// this call.
	if(thread)
		request.onMainThread = [&] {
			if(thread->testBreak())
				context.stop = true;
		};
	RenderOutput output;
	const RenderResult r = renderDocument(document, request, context, output);
	// Tested before the result, so a stopped render reports the break even if the plug-in also
	// returned an error.
	if(context.stop)
		return done(RENDERRESULT_USER_BREAK);
	if(!r.found || r.renderResult != 0 || !output.rgba)
		return done(RENDERRESULT_FAILED);
	const OutputBuffer& rgba = *output.rgba;
	for(int32_t y = 0; y < h; ++y)
		for(int32_t x = 0; x < w; ++x)
		{
			// Rows are as long as the output's own width. With width 4 and 4 channels, pixel x 2,
			// y 1 starts at (1 * 4 + 2) * 4 = 24. The first three channels are copied, a fourth is
			// ignored.
			const uint8_t* p = &rgba.pixels[((size_t)y * rgba.width + x) * rgba.channels];
			bitmap.setPixel(x, y, p[0], p[1], p[2]);
		}
	return done(RENDERRESULT_OK);
}


std::unique_ptr<Document> makeMaterialPreviewDocument()
{
	auto document = std::make_unique<Document>();
	document->renderData.resize(1);
	document->renderData[0].data.set(RDATA_RENDER_ENGINE, (int64_t)RENDER_ENGINE_STANDARD);

	// The preview object: a polygon cube of edge 160, turned 45 degrees about the vertical so
	// that two faces look at the camera.
	const double r = std::sqrt(0.5);
	// With r about 0.707 the corner at x 80, z -80 lands at x 0, z 400 - 160r, about 287: the
	// vertical edge nearest the camera.
	Matrix turned = translated(0, 0, 400);
	turned.v1 = { r, 0, -r };
	turned.v3 = { r, 0, r };
	std::shared_ptr<BaseObject> object = placed(makeObject(OBJECT_POLYGON, "Object"), turned);
	// The bits of the index choose the signs: bit 0 is x, bit 1 is y, bit 2 is z, so point 5 is
	// (80, -80, 80). The polygons rely on this numbering; { 1, 3, 7, 5 }, for example, is the face
	// at x 80.
	for(int i = 0; i < 8; ++i)
		object->points.push_back({ i & 1 ? 80.0 : -80.0, i & 2 ? 80.0 : -80.0, i & 4 ? 80.0 : -80.0 });
	object->polygons = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
	// Left without a material here, unlike the tags of the floor and the sky.
	object->addTag(TAG_TEXTURE);
	document->addObject(object);

	// A small quad behind the object, facing the camera.
	std::shared_ptr<BaseObject> quad = placed(makeObject(OBJECT_POLYGON, "Polygon"), translated(0, 0, 700));
	quad->points = { { -50, -50, 0 }, { 50, -50, 0 }, { 50, 50, 0 }, { -50, 50, 0 } };
	quad->polygons = { { 0, 1, 2, 3 } };
	document->addObject(quad);

	std::shared_ptr<BaseObject> floor = makePlanePrimitive();
	floor->name = "Floor";
	// At y -100 the floor lies 20 below the cube, whose lowest points are at y -80.
	placed(floor, translated(0, -100, 400));
	// The raw pointer stays good when the list grows for "Environment" below, since the list holds
	// smart pointers and the material itself does not move.
	Material* floor_material = document->materials.emplace_back(makeStandardMaterial("Floor")).get();
	floor_material->document = document.get();
	floor->addTag(TAG_TEXTURE)->material = floor_material;
	document->addObject(floor);

	// Lights above the object: "Light" at the upper left, a fill light after it at the right,
	// both turned towards the object.
	const auto light_at = [](const std::string& name, double x) {
		Matrix m = translated(x, 300, 400);
		m.v1 = { 1, 0, 0 };
		m.v2 = { 0, 0, 1 };
		// The z axis points straight down; the x and y axes are chosen so that x cross y still
		// gives z, as in an unrotated matrix.
		m.v3 = { 0, -1, 0 };
		return placed(makeObject(OBJECT_LIGHT, name), m);
	};
	document->addObject(light_at("Light", -150));
	document->addObject(light_at("Fill", 200));

	Material* environment = document->materials.emplace_back(makeStandardMaterial("Environment")).get();
	environment->document = document.get();
	std::shared_ptr<BaseObject> sky = makeObject(OBJECT_SKY, "Sky");
	sky->addTag(TAG_TEXTURE)->material = environment;
	document->addObject(sky);
	return document;
}

} // namespace fakehost
