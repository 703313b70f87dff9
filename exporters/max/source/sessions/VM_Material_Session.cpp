// The material editor's session: renders one material on the preview scene.

#include "exporters/max/source/sessions/VM_Main_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "scene_io/SceneParser.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk/RenderFilters.h"
#include "sdk/SceneNodeMedium.h"

#include "core/Exception.h"
#include "core/Mutex.h"

#include <chrono>
#include <thread>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// Halt limits of a preview: samples per pixel, and seconds (the shorter one for the material
// being edited).
constexpr double PREVIEW_HALT_SPP = 512.0;
constexpr double PREVIEW_HALT_SECONDS = 0.6;
constexpr double EDITED_PREVIEW_HALT_SECONDS = 0.15;

// The material of the sample slot: the root's, else the first child's that has one.
Mtl* sampleMaterial(INode* root)
{
	if(!root)
		return nullptr;
	if(Mtl* m = root->GetMtl())
		return m;
	for(int i = 0; i < root->NumberOfChildren(); ++i)
		if(Mtl* m = sampleMaterial(root->GetChildNode(i)))
			return m;
	return nullptr;
}

// Empty without a plug-in directory: its absence has been reported already.
std::string defaultPreviewFile()
{
	VM_Plugin_Instance* p = VM_Plugin_Instance::instance();
	if(!p || p->getPluginDirectory().isNull())
		return std::string();
	return p->getPluginDirectory().ToUTF8() + "/preview_scenes/default/preview.vls";
}

} // namespace

VM_Material_Session::VM_Material_Session() : VM_Material_Session(defaultPreviewFile()) {}

VM_Material_Session::VM_Material_Session(const std::string& file)
:	previewBuilt(false)
{
	if(file.empty())
		return;
	const std::string base = file.substr(0, file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/'));
	std::string failure;
	try
	{
		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(base, file);
		Veltra::SceneNodeMediumRef medium = new Veltra::SceneNodeMedium();
		medium->setUID(Veltra::SceneNodeUID(777));
		root->addNode(medium);
		root->resolvePaths(Veltra::String(file.c_str()));
		previewRoot = root;
	}
	catch(const Veltra::Exception& e)
	{
		failure = e.what();
	}
	catch(const std::exception& e)
	{
		failure = e.what();
	}
	if(previewRoot.isNull())
		GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, false, "VeltraMax Error", "Could not read the material preview scene '%s': %s",
			file.c_str(), failure.c_str());
}

bool VM_Material_Session::setOutputBitmap(MaxSDK::Bitmap* bitmap)
{
	outputBitmap = bitmap;
	width = bitmap ? bitmap->Width() : 0;
	height = bitmap ? bitmap->Height() : 0;
	return createImageBuffers(false);
}

void VM_Material_Session::applySettings(IParamBlock2* pb)
{
	Mtl* material = sampleMaterial(sceneRoot);
	haltSamplesPerPixel = PREVIEW_HALT_SPP;
	haltTime = material && material->TestMtlFlag(MTL_BEING_EDITED) ? EDITED_PREVIEW_HALT_SECONDS : PREVIEW_HALT_SECONDS;
	VM_Session::applySettings(pb);
	if(Veltra::SceneNodeRenderSettingsRef settings = scene.getRenderSettings())
	{
		for(const char* name : { "save_tonemapped_exr", "save_untonemapped_exr", "save_render_channels_exr", "save_vli", "save_png",
				"metropolis", "bidirectional", "info_overlay" })
			settings->setBoolSetting(name, false);
		settings->setIntSetting("super_sample_factor", 1);
		settings->setIntSetting("max_depth", 8);
		settings->splat_filter = new Veltra::SplatFilterFastBox();
	}
}

bool VM_Material_Session::prepare()
{
	scene.unitScale = 0.01;
	scene.setExportMode(EXPORT_MATERIAL_PREVIEW);
	previewBuilt = previewRoot.nonNull() && scene.buildMaterialPreview(sampleMaterial(sceneRoot), previewRoot);
	return true;
}

bool VM_Material_Session::renderFrame()
{
	if(!previewBuilt || !createRenderer(false))
		return false;
	Veltra::RendererImpl& r = *renderer->impl;
	r.startRendering();
	r.setPriority(-3);
	bool failed = false;
	for(bool last = false; !last && !failed;)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		last = r.getSamplesPerPixel() >= haltSamplesPerPixel || r.getRenderTimeElapsed() >= haltTime;
		Veltra::MessageVector messages;
		renderer->processMessages(messages);
		for(size_t i = 0; i < messages.size() && !failed; ++i)
			if(messages[i]->getType() == Veltra::MessageType_Error)
			{
				GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, "VeltraMax Error", "%s",
					static_cast<Veltra::ErrorMessageInterface&>(*messages[i]).getMessage().str().c_str());
				failed = true;
			}
	}
	r.stopRendering();
	// Ends the render threads, which put the splats they still hold into the buffer: the last
	// copy then has every sample counted.
	r.shutdown();
	if(failed)
		return false;
	// Straight alpha: a sample slot shows the colour as it is. Waited for: the render is over.
	copyToneMappedImage(*this, pixelRow, false, true);
	return true;
}

VM_Sessions* makeRenderSessions()
{
	static VM_Sessions* sessions = [] {
		VM_Sessions* s = new VM_Sessions();
		setRenderSessions(s);
		return s;
	}();
	return sessions;
}

} // namespace VeltraMax
