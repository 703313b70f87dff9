/*
 * Serves previews of materials and media from a queue of tickets. getRenderTicket only queues a
 * request; the timer tick takes the first ticket, puts its material or medium into a preview
 * scene, starts a renderer on that scene and polls it until the samples pass the ticket's target
 * or an error comes. Images leave through the ticket's imageUpdate signal and edits come in
 * through its updatePreview signal. The preview scenes are loaded once and then changed in place
 * by the tickets, so a render has to be over before the next one starts on them.
 */
#include "qt/materialdb/MaterialPreviewManager.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/Material.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/SceneParser.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/Mutex.h"

#include <QTimer>

#include <exception>

namespace
{

const char* const DEFAULT_SCENE_NAME = "Veltra Material Preview Scene (10cm)";

// Makes the medium the inside of a material that has one (a specular material, for medium
// previews); other kinds have no inside to fill.
void setInternalMedium(Veltra::Material* material, const Veltra::SceneNodeRef& medium)
{
	// Reference and id are written as a pair in each branch, so that both name the same medium
	// node.
	const int32_t uid = (int32_t)medium->getUID().value();
	if(Veltra::SpecularMaterial* m = dynamic_cast<Veltra::SpecularMaterial*>(material))
	{
		m->internal_medium = medium;
		m->internal_medium_uid = uid;
	}
	else if(Veltra::GlossyTransparent* m = dynamic_cast<Veltra::GlossyTransparent*>(material))
	{
		m->internal_medium = medium;
		m->internal_medium_uid = uid;
	}
	else if(Veltra::DiffuseTransmitter* m = dynamic_cast<Veltra::DiffuseTransmitter*>(material))
	{
		m->internal_medium = medium;
		m->internal_medium_uid = uid;
	}
	else if(Veltra::FastSSSMaterial* m = dynamic_cast<Veltra::FastSSSMaterial*>(material))
	{
		m->internal_medium = medium;
		m->internal_medium_uid = uid;
	}
}

} // namespace


MaterialPreviewScene::MaterialPreviewScene() {}
MaterialPreviewScene::~MaterialPreviewScene() {}


std::atomic<int> MaterialPreviewInfo::live_count(0);
std::atomic<int> MaterialPreviewInfo::max_live_count(0);

MaterialPreviewInfo::MaterialPreviewInfo()
{
	// The new count comes from the same atomic step as the increment, so a change on another
	// thread cannot slip in between.
	const int now = ++live_count;
	int seen = max_live_count.load();
	// A failed exchange reloads seen, so the loop ends when the maximum is already at least now or
	// when this call has stored it. With a maximum of 1, a count of 2 is stored and a later count
	// of 1 leaves it alone.
	while(now > seen && !max_live_count.compare_exchange_weak(seen, now))
	{}
}

MaterialPreviewInfo::~MaterialPreviewInfo()
{
	// Released by hand because the members' own destruction runs after this body: live_count would
	// then fall while the renderer still exists.
	tone_mapper = Reference<Veltra::ToneMapper>();
	uint8_buffer = Veltra::UInt8BufferRef();
	render_buffer = Reference<Veltra::RenderBuffer>();
	renderer = Reference<Veltra::Renderer>();
	--live_count;
}


PreviewRenderTicket::PreviewRenderTicket()
:	spp(0), scene_index(0)
{}

PreviewRenderTicket::~PreviewRenderTicket()
{
	info = Reference<MaterialPreviewInfo>();
	node = Reference<Veltra::SceneNode>();
}


MaterialPreviewManager::MaterialPreviewManager(QObject* parent, const Reference<Veltra::VeltraContext>& context_,
	const Reference<Veltra::DataManager>& data_manager_, const std::string& program_dir_)
:	QObject(parent),
	current_ticket(nullptr),
	timer(nullptr),
	context(context_),
	data_manager(data_manager_),
	preview_scenes_loaded(false),
	halted(false),
	program_dir(program_dir_),
	image_update_interval(0.05)
{
	// Qt carries a custom argument type through queued connections only when it is registered.
	qRegisterMetaType<Veltra::UInt8BufferRef>("Veltra::UInt8BufferRef");
	image_update_timer.reset();
	timer = new QTimer(this);
	connect(timer, &QTimer::timeout, this, &MaterialPreviewManager::timerFired);
	// Ticks need a running event loop; until it runs, tickets just wait in the queue.
	timer->start(50);
}

MaterialPreviewManager::~MaterialPreviewManager()
{
	// The current render was built on the scenes, the data manager and the context, so it ends
	// before they are let go. Queued tickets are only forgotten, since their requesters own them.
	cancelAllTickets();
	preview_scenes.clear();
	data_manager = Reference<Veltra::DataManager>();
	context = Reference<Veltra::VeltraContext>();
}

PreviewRenderTicket* MaterialPreviewManager::getRenderTicket(const Reference<Veltra::SceneNode>& node, const QSize& size, double spp,
	int scene_index)
{
	// These two types are the ones substituteTicketNode casts to, so another node type must not
	// get a ticket.
	if(node.isNull() || (node->getNodeType() != Veltra::SceneNodeType_Material && node->getNodeType() != Veltra::SceneNodeType_Medium))
		return nullptr;
	PreviewRenderTicket* ticket = new PreviewRenderTicket();
	ticket->node = node;
	ticket->size = size;
	ticket->spp = spp;
	// Not checked here. An index that names no scene makes the start throw, and the ticket is then
	// dropped without an image.
	ticket->scene_index = scene_index;
	// A ticket that is still waiting needs no update, as its node is read when its own render
	// starts.
	connect(ticket, &PreviewRenderTicket::updatePreview, this, &MaterialPreviewManager::updatePreview);
	ticket_queue.append(ticket);
	return ticket;
}

// Takes a queued, current, unknown or null ticket. removeOne does nothing for a pointer it cannot
// find, and the current ticket has already left the queue.
void MaterialPreviewManager::cancelTicket(PreviewRenderTicket* ticket)
{
	ticket_queue.removeOne(ticket);
	if(ticket && ticket == current_ticket)
		stopRenderingCurrentTicket();
}

void MaterialPreviewManager::stopRenderingCurrentTicket()
{
	if(!current_ticket)
		return;
	// During an image slot timerFired still holds the render, which then ends when the tick lets
	// go of it. To the requester the null info says that the ticket is over.
	current_ticket->info = Reference<MaterialPreviewInfo>();
	current_ticket = nullptr;
}

void MaterialPreviewManager::cancelAllTickets()
{
	ticket_queue.clear();
	stopRenderingCurrentTicket();
}

const std::vector<Reference<MaterialPreviewScene>>& MaterialPreviewManager::getPreviewScenes()
{
	// The flag decides, not the list: a folder without scenes gives an empty list that must not be
	// scanned again.
	if(!preview_scenes_loaded)
		loadPreviewScenes();
	return preview_scenes;
}

// Appends without clearing the list, so it is meant to run once, through getPreviewScenes.
void MaterialPreviewManager::loadPreviewScenes()
{
	const std::string scene_dir = FileUtils::join(program_dir, "data/preview_scenes");
	try
	{
		for(const std::string& sub_dir : FileUtils::listDirectoryFullPaths(scene_dir))
		{
			if(!FileUtils::isDirectory(sub_dir))
				continue;
			for(const std::string& path : FileUtils::listDirectoryFullPaths(sub_dir))
			{
				// Only files one folder down are reached, and the extension is compared in lower
				// case: "a/Capitals.VLS" counts, "a/other.vlsx" and a folder named "folder.vls" do
				// not.
				if(FileUtils::isDirectory(path) || StringUtils::toLowerCase(FileUtils::getExtension(path)) != "vls")
					continue;
				Reference<MaterialPreviewScene> scene;
				try
				{
					// Parser and SDK errors arrive here as Veltra::Exception, so one handler is
					// enough to pass over a bad file and go on with the next.
					scene = loadPreviewScene(path, program_dir);
				}
				catch(Veltra::Exception&)
				{
					continue; // not a usable preview scene: left out
				}
				// Puts the default scene at index 0 wherever its folder is listed; the others keep
				// the listing order.
				if(scene->name == Veltra::String(DEFAULT_SCENE_NAME))
					preview_scenes.insert(preview_scenes.begin(), scene);
				else
					preview_scenes.push_back(scene);
			}
		}
	}
	catch(Veltra::Exception& e)
	{
		// A folder that cannot be listed would otherwise be tried again on every use; the
		// scenes found so far are kept and the list is final.
		conPrint("Failed to list the material preview scenes: " + e.what());
	}
	preview_scenes_loaded = true;
}

Reference<MaterialPreviewScene> MaterialPreviewManager::loadPreviewScene(const std::string& path, const std::string& program_dir)
{
	try
	{
		Reference<MaterialPreviewScene> scene = new MaterialPreviewScene();
		SceneParser parser;
		scene->root = parser.parseSceneFile(path, std::vector<std::string>{ FileUtils::getDirectory(path), program_dir }, "");
		scene->root->resolvePaths(Veltra::String(path));

		// The type test matters as much as the name: the node is later cast to SceneNodeMaterial
		// without another check.
		for(Veltra::SceneNodeUIDTable::iterator it = scene->root->getUIDTable().begin(); it != scene->root->getUIDTable().end(); ++it)
			if(it->second.nonNull() && it->second->getNodeType() == Veltra::SceneNodeType_Material &&
				it->second->getName() == Veltra::String("previewmaterial"))
			{
				scene->material = it->second;
				break;
			}
		if(scene->material.isNull())
			throw Veltra::Exception("Failed to find material with name 'previewmaterial'.");

		// Starts out empty and must belong to the root, since the preview material will refer to
		// it and an edit marks it as changed there.
		scene->medium = new Veltra::SceneNodeMedium();
		scene->root->addNode(scene->medium);

		const Reference<Veltra::SceneNodeMetaData> metadata = scene->root->getMetaData();
		scene->path = Veltra::String(path);
		// The fallback keeps the extension, as in "Capitals.VLS".
		scene->name = metadata.nonNull() && !metadata->scene_name.empty() ? metadata->scene_name : Veltra::String(FileUtils::getFilename(path));
		return scene;
	}
	catch(Veltra::SceneParserExcep& e)
	{
		throw Veltra::Exception("Scene parsing error: " + e.what());
	}
	catch(Veltra::VeltraException& e)
	{
		throw Veltra::Exception("Scene parsing error: " + e.what());
	}
}

// May set off the first scan. The pointer is borrowed from preview_scenes; with two scenes loaded,
// -1 and 2 give null.
MaterialPreviewScene* MaterialPreviewManager::sceneOf(const PreviewRenderTicket& ticket)
{
	const std::vector<Reference<MaterialPreviewScene>>& scenes = getPreviewScenes();
	if(ticket.scene_index < 0 || ticket.scene_index >= (int)scenes.size())
		return nullptr;
	return scenes[ticket.scene_index].getPointer();
}

// Keeps the scene's own nodes and exchanges only what they hold, so the objects that use the
// preview material need no change. Flags are 0 before the renderer exists, when there is nobody to
// tell. During a render the caller must hold the root's lock.
void MaterialPreviewManager::substituteTicketNode(PreviewRenderTicket& ticket, unsigned int flags)
{
	MaterialPreviewScene* scene = sceneOf(ticket);
	if(!scene || ticket.node.isNull())
		return;
	if(ticket.node->getNodeType() == Veltra::SceneNodeType_Material)
	{
		Veltra::SceneNodeMaterial* source = static_cast<Veltra::SceneNodeMaterial*>(ticket.node.getPointer());
		// The material is shared with the edited node, not copied.
		static_cast<Veltra::SceneNodeMaterial*>(scene->material.getPointer())->material = source->material;
		if(flags != 0)
			scene->material->setDirtyFlags(flags);
	}
	else if(ticket.node->getNodeType() == Veltra::SceneNodeType_Medium)
	{
		scene->medium->medium = static_cast<Veltra::SceneNodeMedium*>(ticket.node.getPointer())->medium;
		if(flags != 0)
			scene->medium->setDirtyFlags(flags);
		// In a medium preview this holder carries the specular material that startRenderingTicket
		// made for it, which is why the medium can be written into it.
		Veltra::SceneNodeMaterial* holder = static_cast<Veltra::SceneNodeMaterial*>(scene->material.getPointer());
		if(holder->material.nonNull())
			setInternalMedium(holder->material.getPointer(), Veltra::SceneNodeRef(scene->medium));
	}
}

// Returns null without a context and throws Veltra::Exception when a step fails; startNextTicket
// handles both. The scene is set up completely before the buffers and the renderer are made from
// it.
Reference<MaterialPreviewInfo> MaterialPreviewManager::startRenderingTicket(PreviewRenderTicket& ticket)
{
	if(context.isNull())
		return Reference<MaterialPreviewInfo>();
	MaterialPreviewScene* scene = sceneOf(ticket);
	if(!scene)
		throw Veltra::Exception("The preview scene index " + std::to_string(ticket.scene_index) + " names no preview scene.");
	const Reference<Veltra::SceneNodeRoot>& root = scene->root;

	const int width = ticket.size.width();
	const int height = ticket.size.height();
	Veltra::SceneNodeRenderSettings* rs = root->getRenderSettingsPtr();
	if(!rs)
		throw Veltra::Exception("The preview scene has no render settings.");
	rs->width.set(width);
	rs->height.set(height);
	rs->super_sample_factor.set(1);
	rs->bidirectional.set(false);
	rs->metropolis.set(false);

	const Reference<Veltra::SceneNodeCamera> camera = root->getCamera();
	if(camera.nonNull())
	{
		// A wide image widens the sensor so that width over aspect stays 0.035: 200 x 100 gives
		// 0.07, while 100 x 200 keeps 0.035. A height of zero counts as square, which avoids the
		// division.
		const double aspect = height > 0 ? (double)width / (double)height : 1.0;
		camera->sensor_width = aspect > 1 ? 0.035 * aspect : 0.035;
	}

	// A fresh material for each medium preview. The holder may still share the material of an
	// earlier ticket, and filling that one would change the requester's own object.
	if(ticket.node.nonNull() && ticket.node->getNodeType() == Veltra::SceneNodeType_Medium)
		static_cast<Veltra::SceneNodeMaterial*>(scene->material.getPointer())->material = new Veltra::SpecularMaterial();

	substituteTicketNode(ticket, 0);

	// If a later step throws, this local reference releases whatever has been built so far.
	Reference<MaterialPreviewInfo> info = new MaterialPreviewInfo();
	try
	{
		// Made from the root alone, so width and height must be set by now.
		info->render_buffer = new Veltra::RenderBuffer(root);
	}
	catch(Veltra::VeltraException& e)
	{
		throw Veltra::Exception("Failed to create render buffer:\n\n" + e.what());
	}

	info->uint8_buffer = new Veltra::UInt8Buffer();
	info->tone_mapper = new Veltra::ToneMapper(*context, info->render_buffer, info->uint8_buffer, Reference<Veltra::FloatBuffer>());
	info->tone_mapper->update(root->getTonemapping(), Reference<Veltra::SceneNodeRenderSettings>(rs), camera);

	info->renderer = new Veltra::Renderer(context);
	Veltra::Vector<Veltra::String> args;
	args.push_back(Veltra::String("dummy_scene_path"));
	try
	{
		// Failure shows either as a nonzero result or as a VeltraException; both leave as
		// Veltra::Exception.
		if(info->renderer->impl->initialiseWithScene(root, info->render_buffer, args, data_manager, info->tone_mapper) != 0)
			throw Veltra::Exception("Failed to initialise renderer.");
	}
	catch(Veltra::VeltraException& e)
	{
		throw Veltra::Exception("Failed to initialise renderer:\n\n" + e.what());
	}

	info->renderer->impl->startRendering();
	// The ticket before this one left its own, longer interval behind.
	image_update_interval = 0.05;
	image_update_timer.reset();
	return info;
}

// Waits for the tone mapper before the signal, so the receiver finds a finished image. The images
// of one render share one buffer. The slot may cancel the ticket, so current_ticket can be null on
// return.
void MaterialPreviewManager::deliverImage(MaterialPreviewInfo& info)
{
	if(info.tone_mapper->api.nonNull())
		info.tone_mapper->api->updateAndWait();
	emit current_ticket->imageUpdate(info.uint8_buffer);
}

void MaterialPreviewManager::timerFired()
{
	// Tickets stay queued here; starting them would only drop them.
	if(context.isNull())
		return;

	if(current_ticket)
	{
		// The ticket's receiver may cancel it from its image slot: hold the render meanwhile.
		const Reference<MaterialPreviewInfo> info = current_ticket->info;
		bool failed = info.isNull();
		if(info.nonNull())
		{
			// One error message is enough to end the ticket, and it gets no closing image.
			Veltra::MessageVector messages;
			info->renderer->processMessages(messages);
			for(const Veltra::Handle<Veltra::MessageInterface>& message : messages)
				if(message.nonNull() && message->getType() == Veltra::MessageType_Error)
					failed = true;
		}
		if(failed)
		{
			stopRenderingCurrentTicket();
			return;
		}

		if(!halted)
		{
			Veltra::RendererImpl& renderer = *info->renderer->impl;
			// Strictly above the target: with 8 samples asked for, a render at exactly 8 goes on.
			if(renderer.getSamplesPerPixel() > current_ticket->spp)
			{
				renderer.stopRendering();
				// Set before the image goes out, so that a receiver can tell the last image from
				// the ones on the way.
				halted = true;
				deliverImage(*info);
			}
			else if(image_update_timer.elapsed() > image_update_interval && renderer.getSamplesPerPixel() > 0.2)
			{
				// Nothing is shown up to 0.2 samples per pixel. The waits then grow as 0.05,
				// 0.065, 0.0845 s and so on, so a long render spends less of its time on images.
				deliverImage(*info);
				image_update_timer.reset();
				image_update_interval *= 1.3;
			}
		}
		if(halted)
			stopRenderingCurrentTicket();
	}

	// The finished render's last reference went with the block above, so two renders never overlap
	// even when the next one starts in this same tick.
	if(!current_ticket && !ticket_queue.isEmpty())
		startNextTicket();
}

void MaterialPreviewManager::startNextTicket()
{
	halted = false;
	// Needs a queue that is not empty, which timerFired checks.
	PreviewRenderTicket* ticket = ticket_queue.takeFirst();
	current_ticket = ticket;
	try
	{
		ticket->info = startRenderingTicket(*ticket);
		if(ticket->info.isNull()) // no context: nothing can render
			current_ticket = nullptr;
		return;
	}
	catch(Veltra::Exception&)
	{
		// The requester gets no image for it.
	}
	// Anything else (an allocation that failed, say) is no reason to end the program: the
	// ticket is dropped the same way, and the reason goes to the log.
	catch(std::exception& e)
	{
		conPrint(std::string("Material preview could not start: ") + e.what());
	}
	catch(...)
	{
		conPrint("Material preview could not start: unknown error");
	}
	// The next ticket starts on the next tick.
	ticket->info = Reference<MaterialPreviewInfo>();
	current_ticket = nullptr;
}

void MaterialPreviewManager::updatePreview(uint flags)
{
	if(!current_ticket || current_ticket->info.isNull())
		return;
	// Held for the rest of the slot.
	const Reference<MaterialPreviewScene> scene = sceneOf(*current_ticket);
	if(scene.isNull())
		return;
	{
		// Node and dirty flags change under one lock, so the render thread cannot see the new
		// content without its mark.
		Lock lock(scene->root->mutex);
		substituteTicketNode(*current_ticket, flags);
	}
	// Never under the root's lock: the render thread takes it to read the changed nodes.
	Veltra::RendererImpl& renderer = *current_ticket->info->renderer->impl;
	if(renderer.interface.nonNull())
		renderer.interface->updateScene();
	// After ten images the wait has grown to about 0.69 s, too slow to follow an edit.
	image_update_interval = 0.05;
	image_update_timer.reset();
}
