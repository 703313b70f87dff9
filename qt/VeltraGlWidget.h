#pragma once

#include "qt/opengl/OpenGLSceneObject.h"

#include "core/Reference.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"
#include "core/Timer.h"

#include <QGLWidget>
#include <QPoint>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Veltra
{
class Material;
class SceneNode;
class SceneNodeBackgroundSettings;
class SceneNodeCamera;
class SceneNodeModel;
class SceneNodeRenderSettings;
class SceneNodeRoot;
class TaskManager;
}
class CameraController;
class GLModelLoadedThreadMessage;
class LoadTextureTask;
class OpenGLEngine;
class OpenGLMeshData;
class QLabel;
class TextureLoadedThreadMessage;
class TextureServer;

// The realtime view of the open scene: every model whose geometry is a mesh becomes an engine
// object with one material per slot. Meshes and textures are built on the widget's own task
// manager and arrive through msg_queue, drained in short slices by processThreadMessages on the
// GUI thread; only that thread touches GL, the engine and the maps below. Overlays dim the
// view outside the render's aspect ratio and mark its centre.
class VeltraGlWidget : public QGLWidget
{
	Q_OBJECT
public:
	VeltraGlWidget(QWidget* parent, TextureServer* texture_server);
	~VeltraGlWidget() override;

	// Shows a whole scene, starting a new load; does nothing when the engine did not initialise.
	void buildScene(const Reference<Veltra::SceneNodeRoot>& root);
	// Empties the view; loading work still under way for the old scene is dropped.
	void clearScene();

	// One node was edited: materials, models and the background are followed.
	void nodeChanged(const Reference<Veltra::SceneNode>& node);
	// A model was deleted: its object leaves the view.
	void nodeRemoved(const Reference<Veltra::SceneNode>& node);
	void selectNode(const Reference<Veltra::SceneNode>& model_node);
	void deselectObject();

	// Handles the loading tasks' messages for about drain_time_slice seconds, starts the texture
	// loads once the meshes are in, and keeps the progress label up to date.
	void processThreadMessages();

	std::string getLoadingStatsString() const;

	// T * Rk * Mk * Rm * S of the model's first keyframe (Rk by minus its angle), its rotation
	// and scale.
	static Matrix4f modelToWorldMatrix(const Veltra::SceneNodeModel& model);

	// The re-sized overlays: masks and lines outside the render's aspect, and the centre cross.
	void updateOverlays();

	// An approximation of a scene material for the view, and the path of its albedo texture
	// (empty for none).
	void buildOpenGLMaterial(const Reference<Veltra::Material>& material, OpenGLMaterial& material_out, std::string& texture_path_out);
	void setBackground(const Reference<Veltra::SceneNodeBackgroundSettings>& background_node);

	void initializeGL() override;
	void resizeGL(int w, int h) override;
	void paintGL() override;

	struct CachedMaterial
	{
		OpenGLMaterial material;
		std::string albedo_texture_path;
	};
	struct TextureTarget
	{
		OpenGLSceneObjectRef object;
		size_t material_index;
	};

	ThreadSafeQueue<ThreadMessageRef> msg_queue;
	QWidget* loading_status_widget = nullptr;
	QLabel* loading_status_label = nullptr;
	bool draw_wireframe = false;
	bool draw_textures = true;
	int max_tex_res = 512;
	double scene_scale = 100.0;
	bool needs_redraw = false;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeCamera> camera_node;
	Reference<Veltra::SceneNodeRenderSettings> render_settings_node;
	std::unordered_map<uint32_t, CachedMaterial> material_cache; // by material node UID
	OpenGLSceneObjectRef selected_object;
	std::unordered_map<Reference<Veltra::SceneNodeModel>, OpenGLSceneObjectRef, ReferenceHash> model_objects;
	std::unordered_set<uint32_t> loading_mesh_uids;
	std::map<uint32_t, std::vector<Reference<Veltra::SceneNodeModel>>> models_for_mesh;
	std::unordered_set<std::string> requested_texture_paths;
	std::vector<Reference<LoadTextureTask>> pending_texture_tasks;
	std::unordered_map<std::string, std::vector<TextureTarget>> objects_for_texture;
	uint64_t num_meshes_loaded = 0;
	uint64_t num_textures_loaded = 0;
	QPoint last_mouse_pos;
	CameraController* camera_controller = nullptr; // not owned
	TextureServer* texture_server;                 // not owned
	std::string base_dir;
	uint64_t geometry_mem[2] = {0, 0}; // vertex bytes, index bytes
	uint64_t texture_mem = 0;
	double geometry_load_time = 0;
	double texture_load_time = 0;
	Reference<OpenGLEngine> opengl_engine;
	int viewport_w = 500;
	int viewport_h = 500;
	std::unique_ptr<Veltra::TaskManager> task_manager;
	Timer load_timer;

	// Messages of another generation are dropped: mesh UIDs restart with every scene, so an old
	// scene's geometry would otherwise land on the new scene's models and count towards its load.
	uint64_t load_generation = 0;
	// Seconds of message handling per processThreadMessages call; at least one message is handled.
	double drain_time_slice = 0.03;

signals:
	void widgetShowSignal();
	void loadingFinished();

protected:
	void showEvent(QShowEvent* event) override;

private:
	void addNode(const Reference<Veltra::SceneNode>& node);
	// Empties the loading state and the engine's objects, and starts a new load generation.
	void resetLoading();
	// Makes the context current when there is one to make.
	void makeContextCurrent();
	void handleModelLoaded(const GLModelLoadedThreadMessage& message);
	void handleTextureLoaded(const TextureLoadedThreadMessage& message);
	OpenGLSceneObjectRef makeObjectForModel(const Reference<Veltra::SceneNodeModel>& model, const Reference<OpenGLMeshData>& mesh_data);

	bool init_attempted = false;
};
