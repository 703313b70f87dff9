/*
 * Answers the host's preview messages for the plug-in's material: it adapts the host's preview
 * document to the renderer, puts a copy of the material into it and renders it into the host's
 * bitmap. answerPreviewMessage dispatches on the message type. Set-up has to come before
 * preparation, because preparation writes into the render settings that set-up adds and fails
 * without them. The render then works on that same document. Set-up changes a document once, while
 * preparation rewrites the unit, the halt point and the previewed material on every call that
 * succeeds.
 */
#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/TagPlugin.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/command/realtimePreviewCommand.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialMessages.h"
#include "exporters/cveltra/source/tag/mylight.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cmath>

namespace
{

// The material's base emission switch.
constexpr int32_t MATERIAL_EMISSION_ON = 6347;
// Light gain of the lights after the key light, the area lights' size in host units.
constexpr double FILL_LIGHT_GAIN = 0.4;
constexpr int64_t PREVIEW_LIGHT_SIZE = 400;
// The preview object's distance moved back, in host units.
constexpr double POLYGON_SHIFT = 1100.0;
// A luminance in cd/m2, because preparePreviewScene writes it together with the luminance measure.
constexpr double PREVIEW_EMISSION_LUMINANCE = 15000.0;

// The preview camera: exposure and image chain of the preview's lighting.
constexpr double PREVIEW_F_NUMBER = 64.0;
constexpr double PREVIEW_SHUTTER = 1000.0;
constexpr int64_t PREVIEW_FILM_ISO = 200;
constexpr double PREVIEW_EV_ADJUST = -6.5;
constexpr int64_t PREVIEW_SUPER_SAMPLING = 2;
constexpr int64_t PREVIEW_CAMERA_RESPONSE = 28;

// The preview options the host asks for.
constexpr int32_t PREVIEW_OPTIONS_NUMBER = 36;

// Samples per pixel a quarter of the preview's halt point, by the preview quality.
int64_t previewQualitySamples(int64_t quality)
{
	// preparePreviewScene multiplies the result by 4, so the high quality's 48 becomes a halt
	// point of 192 samples per pixel.
	switch(quality)
	{
	case PREVIEW_QUALITY_LOWEST:
		return 6;
	case PREVIEW_QUALITY_LOW:
		return 12;
	case PREVIEW_QUALITY_HIGH:
		return 48;
	case PREVIEW_QUALITY_HIGHER:
		return 96;
	case PREVIEW_QUALITY_HIGHEST:
		return 192;
	// Takes the medium quality as well as values not listed here, such as one from a damaged
	// setting; both halt at 4 * 24 = 96.
	default:
		return 24;
	}
}

// A scale that is neither metres nor millimetres falls back to centimetres, the unit set-up also
// writes.
int64_t previewSceneUnit(int64_t scale)
{
	if(scale == PREVIEW_SCALE_METRES)
		return RS_UNIT_M;
	if(scale == PREVIEW_SCALE_MILLIMETRES)
		return RS_UNIT_MM;
	return RS_UNIT_CM;
}

// Returns silently when there is no active render data or the effect cannot be added; the document
// then still counts as not set up, and preparePreviewScene reports the failure.
void setUpPreviewRenderSettings(fakehost::Document& document)
{
	fakehost::RenderData* rd = document.getActiveRenderData();
	if(!rd)
		return;
	fakehost::VideoPost* effect = fakehost::addVideoPost(document, *rd, RENDER_SETTINGS_EFFECT_TYPE);
	if(!effect)
		return;
	// Clears just this one bit, so other flags of the effect keep their state.
	effect->bits &= ~fakehost::BIT_VIDEOPOST_DISABLED;
	fakehost::Container& q = effect->data;
	q.setBool(RS_AUTO_THREADS, true);
	q.set(RS_MAX_DEPTH, (int64_t)100);
	q.set(RS_INTEGRATOR, (int64_t)RS_INTEGRATOR_BIDIR);
	q.setBool(RS_MATERIAL_PREVIEW, true);
	// The picture reaches the host through its bitmap, so the renderer's own output files are all
	// switched off.
	for(int32_t id : { RS_SAVE_VLI, RS_SAVE_PNG, RS_SAVE_UNTONEMAPPED_EXR, RS_SAVE_TONEMAPPED_EXR, RS_SAVE_CHANNELS_EXR })
		q.setBool(id, false);
	q.set(RS_IMAGE_SAVE_PERIOD, 1000000.0);
	// A starting value: preparePreviewScene replaces it with the unit of the material's preview
	// scale.
	q.set(RS_SCENE_UNIT, (int64_t)RS_UNIT_CM);
}

// Every light gets the plug-in's light tag with a black-body spectrum (the lights after the key
// light "Light" at a lower gain) and becomes a square area light.
void setUpPreviewLights(fakehost::Document& document)
{
	// The hierarchy is flattened first, so "after" the key light means later in this list,
	// whatever the nesting.
	std::vector<fakehost::BaseObject*> objects;
	collectHierarchy(document.firstObject(), objects);
	bool after_key_light = false;
	for(fakehost::BaseObject* o : objects)
	{
		if(o->type == fakehost::OBJECT_LIGHT)
		{
			if(fakehost::Tag* tag = fakehost::addPluginTag(*o, LIGHT_TAG_PLUGIN_ID))
			{
				tag->data.set(LT_SPECTRUM, (int64_t)LT_SPECTRUM_BLACKBODY);
				if(after_key_light)
					tag->data.set(LT_BLACKBODY_GAIN, FILL_LIGHT_GAIN);
			}
			// Done outside the tag's condition, so a light becomes an area light even if the tag
			// could not be added.
			o->data.set(fakehost::LIGHT_TYPE, (int64_t)fakehost::LIGHT_TYPE_AREA);
			o->data.set(fakehost::LIGHT_AREA_SIZE_X, PREVIEW_LIGHT_SIZE);
			o->data.set(fakehost::LIGHT_AREA_SIZE_Y, PREVIEW_LIGHT_SIZE);
		}
		// Checked after the light itself was handled, so "Light" keeps the tag's own gain and the
		// dimming starts with the next light. Lights listed before it are not dimmed either.
		if(o->name == "Light")
			after_key_light = true;
	}
}

// Scales the object's global z axis to the wanted length and adds the same offset to both
// matrices, keeping them in step. With a z axis of (0, 0, 2) and a distance of 1100, l is 2 and
// the offset (0, 0, 1100), so the axis scale does not affect the distance.
void moveAlongGlobalZ(fakehost::BaseObject& object, double distance)
{
	const fakehost::Vector& z = object.globalMatrix.v3;
	const double l = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
	// A collapsed axis gives no direction and would divide by zero; the object then stays in
	// place.
	if(l <= 0)
		return;
	const fakehost::Vector d{ z.x * distance / l, z.y * distance / l, z.z * distance / l };
	for(fakehost::Matrix* m : { &object.globalMatrix, &object.localMatrix })
		m->off = { m->off.x + d.x, m->off.y + d.y, m->off.z + d.z };
}

// The settings go into a camera tag on the camera of the active view. Without a camera or tag the
// function does nothing, and set-up still succeeds.
void setUpPreviewCamera(fakehost::Document& document)
{
	fakehost::BaseObject* camera = fakehost::activeViewCamera(document);
	fakehost::Tag* tag = camera ? fakehost::addPluginTag(*camera, TAG_CAMERA) : nullptr;
	if(!tag)
		return;
	fakehost::Container& c = tag->data;
	c.set(CameraTagParam::F_NUMBER, PREVIEW_F_NUMBER);
	c.set(CameraTagParam::SHUTTER_SPEED, PREVIEW_SHUTTER);
	c.set(CameraTagParam::TONE_MAPPER, (int64_t)CameraTagChoice::TONE_CAMERA);
	c.set(CameraTagParam::FILM_ISO, PREVIEW_FILM_ISO);
	c.set(CameraTagParam::EV_ADJUST, PREVIEW_EV_ADJUST);
	c.set(CameraTagParam::SUPER_SAMPLING, PREVIEW_SUPER_SAMPLING);
	c.set(CameraTagParam::RESPONSE_FUNCTION, PREVIEW_CAMERA_RESPONSE);
}

} // namespace


bool CustomVeltraMaterial::setUpPreviewDocument(fakehost::Document& document) const
{
	// The render settings effect doubles as the mark of a finished set-up. Without this check a
	// repeated message would move "Polygon" by another 1100 units and add the effect again.
	if(getRenderSettingsContainer(&document))
		return true;
	setUpPreviewRenderSettings(document);

	if(fakehost::Material* environment = findMaterialNamed(document, "Environment"))
	{
		// Tags of the document must not keep pointing at it.
		std::vector<fakehost::BaseObject*> objects;
		collectHierarchy(document.firstObject(), objects);
		for(fakehost::BaseObject* o : objects)
			for(const std::shared_ptr<fakehost::Tag>& t : o->tags)
				if(t->material == environment)
					t->material = nullptr;
		fakehost::removeMaterial(document, environment);
	}
	if(fakehost::BaseObject* sky = findObjectNamed(document, "Sky"))
		fakehost::removeObject(sky);

	setUpPreviewLights(document);
	if(fakehost::BaseObject* polygon = findObjectNamed(document, "Polygon"))
		moveAlongGlobalZ(*polygon, POLYGON_SHIFT);
	setUpPreviewCamera(document);

	// Replaces the floor's colour shader with a bitmap from the plug-in's resource folder; a
	// document without "Floor" is left as it is.
	if(fakehost::Material* floor = findMaterialNamed(document, "Floor"))
	{
		std::shared_ptr<fakehost::Shader> bitmap = fakehost::makeShader(fakehost::SHADER_BITMAP);
		bitmap->data.set(fakehost::SHADER_BITMAP_FILE,
			fakehost::Filename{ FileUtils::join(FileUtils::join(fakehost::pluginDirectory(), "res"), "previewBackground.jpg") });
		fakehost::setChannelShader(*floor, fakehost::MATERIAL_COLOR_SHADER, bitmap);
	}
	return true;
}


// Works on a copy of the material, so the changes to emission do not reach the user's original.
// Returns false without a document or node, when cloning fails, or when the document was not set
// up; scenePrepared is set only on success.
bool CustomVeltraMaterial::preparePreviewScene(fakehost::PreviewScene& scene) const
{
	if(!scene.document || !node)
		return false;
	fakehost::Document& preview = *scene.document;
	if(scene.sourceDocument)
		preview.path = scene.sourceDocument->path;

	// Filled by the cloning with pairs of original and copy, this material's own included, so the
	// loop below also reaches the sub-materials.
	std::map<const fakehost::Material*, fakehost::Material*> clones;
	fakehost::Material* clone = cloneWithSubMaterials(preview, scene.translation, clones);
	if(!clone)
		return false;
	for(const auto& pair : clones)
	{
		fakehost::Container& d = pair.second->data;
		// The type is tested first because a sub-material may be a host material, for which the
		// plug-in's parameter ids mean nothing.
		if(pair.second->type == VELTRA_MATERIAL_ID && d.getBool(MATERIAL_EMISSION_ON))
		{
			d.setBool(MATERIAL_EMISSION_SCALE_ON, true);
			d.set(MATERIAL_EMISSION_SCALE_MEASURE, (int64_t)MATERIAL_EMISSION_MEASURE_LUMINANCE);
			d.set(MATERIAL_EMISSION_SCALE_VALUE, PREVIEW_EMISSION_LUMINANCE);
		}
	}

	if(fakehost::BaseObject* object = findObjectNamed(preview, "Object"))
	{
		// A transform applied by an earlier preparation stays in the object, since an identity
		// does not reset it.
		if(scene.objectInfo && !fakehost::previewTransformIsIdentity(*scene.objectInfo))
			fakehost::applyPreviewTransform(*scene.objectInfo, *object);
		if(fakehost::Tag* texture = object->findTag(fakehost::TAG_TEXTURE))
			texture->material = clone;
	}
	// The host gets the copy's marker, so its link leads to the material in the preview document,
	// not to the user's original.
	if(scene.link)
		*scene.link = fakehost::Link{ clone->marker };

	fakehost::Container* settings = getRenderSettingsContainer(&preview);
	if(!settings)
		return false;
	settings->set(RS_SCENE_UNIT, previewSceneUnit(node->data.getInt(MATERIAL_PREVIEW_SCALE)));
	// Low quality gives 4 * 12 = 48, stored as a real number. The quality is read from the
	// original material, not from the copy.
	settings->set(RS_HALT_SPP, (double)(4 * previewQualitySamples(node->data.getInt(MATERIAL_PREVIEW_QUALITY))));
	// The realtime preview is running too, so this render takes half the host's threads: 8 gives
	// 4, 7 gives 3, and 1 gives 0, raised to 1. The automatic choice has to be off for the fixed
	// number to count.
	if(previewActive)
	{
		settings->setBool(RS_AUTO_THREADS, false);
		// Half, but never none: a render with no thread never ends.
		settings->set(RS_NUM_THREADS, (int64_t)std::max(1, fakehost::hostThreadCount() / 2));
	}
	scene.scenePrepared = true;
	return true;
}


// Returns true without touching image.result when the quality asks for no preview or there is no
// document. Missing render data or a missing bitmap is a real failure, reported both in the result
// and in the return value.
bool CustomVeltraMaterial::renderPreviewImage(fakehost::PreviewImage& image) const
{
	if(node && node->data.getInt(MATERIAL_PREVIEW_QUALITY) == PREVIEW_QUALITY_NONE)
		return true;
	if(!image.document)
		return true;
	fakehost::RenderData* rd = image.document->getActiveRenderData();
	if(!rd || !image.bitmap)
	{
		image.result = fakehost::RENDERRESULT_FAILED;
		return false;
	}
	// With image.preview set the host's standard engine draws the picture; otherwise the plug-in's
	// renderer does.
	rd->data.set(fakehost::RDATA_RENDER_ENGINE, (int64_t)(image.preview ? fakehost::RENDER_ENGINE_STANDARD : RENDER_SETTINGS_EFFECT_TYPE));
	rd->data.set(fakehost::RDATA_XRES, (int64_t)image.bitmap->width);
	rd->data.set(fakehost::RDATA_YRES, (int64_t)image.bitmap->height);
	rd->data.set(fakehost::RDATA_PREVIEW_SETTING, (int64_t)1);
	int32_t result = fakehost::renderDocumentToBitmap(*image.document, *image.bitmap, fakehost::RENDERFLAGS_MATERIAL_PREVIEW, image.thread);
	// Stopping the preview's thread is ordinary, for instance when a newer preview replaces this
	// one, so a break is reported as success.
	if(result == fakehost::RENDERRESULT_USER_BREAK)
		result = fakehost::RENDERRESULT_OK;
	image.result = result;
	return result == fakehost::RENDERRESULT_OK;
}


// The message type alone decides what data is cast to, so the two must match. Null data counts as
// handled, except when preparing a scene, which then returns false. Unknown types return true.
bool CustomVeltraMaterial::answerPreviewMessage(fakehost::Material& material, int32_t type, void* data)
{
	switch(type)
	{
	case fakehost::MSG_PREVIEW_SET_UP_DOCUMENT:
		return !data || setUpPreviewDocument(*static_cast<fakehost::Document*>(data));
	case fakehost::MSG_PREVIEW_PREPARE_SCENE:
		return data && preparePreviewScene(*static_cast<fakehost::PreviewScene*>(data));
	case fakehost::MSG_PREVIEW_PARAMETER_ID:
		if(data)
			*static_cast<int32_t*>(data) = MATERIAL_PREVIEW_ID;
		return true;
	case fakehost::MSG_PREVIEW_OPTIONS:
		if(auto* options = static_cast<fakehost::PreviewOptions*>(data))
		{
			options->first = true;
			options->second = true;
			options->third = false;
			options->number = PREVIEW_OPTIONS_NUMBER;
		}
		return true;
	case fakehost::MSG_PREVIEW_RENDER_IMAGE:
		return !data || renderPreviewImage(*static_cast<fakehost::PreviewImage*>(data));
	default:
		(void)material;
		return true;
	}
}


// Takes over a shader only while no material or shader owns it, so a repeated message cannot put
// it into a second list. Besides joining the material's shaders, it is linked in the parameter
// container, where the colour slot is looked up.
void CustomVeltraMaterial::attachInitialChannel(fakehost::Material& material, const std::shared_ptr<fakehost::Shader>* first)
{
	if(!first || !*first || (*first)->ownerMaterial || (*first)->ownerShader)
		return;
	fakehost::Shader* shader = fakehost::setChannelShader(material, CHANNEL_SHADER_COLOUR, *first);
	material.data.set(CHANNEL_SHADER_COLOUR, fakehost::linkTo(shader));
}


// Returning false leaves the other parameters to the host. The update counter goes into the
// answer, so a reader can tell that the material has changed since the last read.
bool CustomVeltraMaterial::getParameter(fakehost::Material& material, int32_t id, fakehost::Value& value_out, int32_t& flags)
{
	if(id != MATERIAL_PREVIEW_ID)
		return false;
	return fakehost::getPreviewParameter(material.data, value_out, flags, id, previewUpdateCounter, material);
}
