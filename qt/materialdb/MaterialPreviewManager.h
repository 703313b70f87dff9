#pragma once

#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraString.h"
#include "core/Reference.h"
#include "core/RefCounted.h"
#include "core/Timer.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSize>

#include <atomic>
#include <string>
#include <vector>

class QTimer;

namespace Veltra
{
class DataManager;
class RenderBuffer;
class Renderer;
class SceneNode;
class SceneNodeMedium;
class SceneNodeRoot;
class ToneMapper;
class VeltraContext;
typedef Reference<UInt8Buffer> UInt8BufferRef;
} // namespace Veltra

Q_DECLARE_METATYPE(Veltra::UInt8BufferRef)

// One loaded preview scene: a scene file below the program's "data/preview_scenes" holding a
// material named "previewmaterial", which previews replace by the edited material.
class MaterialPreviewScene : public RefCounted
{
public:
	MaterialPreviewScene();
	~MaterialPreviewScene() override;

	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNode> material; // the first material named "previewmaterial"
	Reference<Veltra::SceneNodeMedium> medium; // added by loading; carries the edited medium of medium previews
	Veltra::String path;
	Veltra::String name; // the metadata's scene name, else the file name
};

// The running render of one ticket. Releasing it ends the render: the members go in the order
// tone mapper, 8-bit buffer, render buffer, renderer.
class MaterialPreviewInfo : public RefCounted
{
public:
	MaterialPreviewInfo();
	~MaterialPreviewInfo() override;

	Reference<Veltra::Renderer> renderer;
	Reference<Veltra::RenderBuffer> render_buffer;
	Veltra::UInt8BufferRef uint8_buffer;
	Reference<Veltra::ToneMapper> tone_mapper;

	// Counts the renders alive at once and the most ever seen, so that tests can tell the
	// manager never holds two.
	static std::atomic<int> live_count;
	static std::atomic<int> max_live_count;
};

// A request for the preview of one material or medium node. Owned by the requester, which
// cancels it at the manager before deleting it.
class PreviewRenderTicket : public QObject
{
	Q_OBJECT
public:
	PreviewRenderTicket();
	~PreviewRenderTicket() override;

	Reference<Veltra::SceneNode> node;
	Reference<MaterialPreviewInfo> info; // the running render; null while queued and once ended
	QSize size;
	double spp;
	int scene_index;

signals:
	void imageUpdate(Veltra::UInt8BufferRef uint8_buffer);
	void updatePreview(uint flags);
};

// Renders the material previews, one ticket at a time, first in first out, on the shipped
// preview scenes. All of it runs on the GUI thread; the renders run on the renderer's own
// threads and are polled by a 50 ms timer, which hands out 8-bit images at growing intervals.
class MaterialPreviewManager : public QObject
{
	Q_OBJECT
public:
	MaterialPreviewManager(QObject* parent, const Reference<Veltra::VeltraContext>& context,
		const Reference<Veltra::DataManager>& data_manager, const std::string& program_dir);
	~MaterialPreviewManager() override;

	// A new queued ticket for a material (3) or medium (7) node; null for any other node.
	PreviewRenderTicket* getRenderTicket(const Reference<Veltra::SceneNode>& node, const QSize& size, double spp, int scene_index);
	// Takes the ticket out of the queue, or ends its render when it is the current one. The
	// ticket is not deleted.
	void cancelTicket(PreviewRenderTicket* ticket);
	void stopRenderingCurrentTicket();
	void cancelAllTickets();

	// Scans "data/preview_scenes" below the program directory once; the default scene first.
	const std::vector<Reference<MaterialPreviewScene>>& getPreviewScenes();
	void loadPreviewScenes();
	// Parses one preview scene and adds its medium node. Throws Veltra::Exception.
	static Reference<MaterialPreviewScene> loadPreviewScene(const std::string& path, const std::string& program_dir);

	PreviewRenderTicket* current_ticket;
	QList<PreviewRenderTicket*> ticket_queue;
	QTimer* timer;
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::DataManager> data_manager;
	std::vector<Reference<MaterialPreviewScene>> preview_scenes;
	bool preview_scenes_loaded;
	bool halted;
	std::string program_dir;
	double image_update_interval; // seconds
	Timer image_update_timer;

private slots:
	// A live edit of the current ticket's node: the preview scene takes it over under its root's
	// lock, the render is told, and images come quickly again. Nothing without a running render.
	void updatePreview(uint flags);
	// The 50 ms tick: polls the current render, hands out its images and starts the next ticket.
	void timerFired();

private:
	// The ticket's scene, or null when its index names none.
	MaterialPreviewScene* sceneOf(const PreviewRenderTicket& ticket);
	Reference<MaterialPreviewInfo> startRenderingTicket(PreviewRenderTicket& ticket);
	void substituteTicketNode(PreviewRenderTicket& ticket, unsigned int flags);
	void startNextTicket();
	void deliverImage(MaterialPreviewInfo& info);
};
