#pragma once

#include "qt/mainwindow/PickerMode.h"
#include "qt/opengl/OpenGLSceneObject.h"

#include "core/Reference.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"
#include "core/Timer.h"
#include "core/Vec3d.h"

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
class SceneNodeSphere;
class Spectrum;
class TaskManager;
class WavelengthDependentParam;
}
class CameraController;
class EnvEmitter;
class GLModelLoadedThreadMessage;
class LoadTextureTask;
class OpenGLEngine;
class OpenGLMeshData;
class QLabel;
class TextureLoadedThreadMessage;
class TextureServer;

Q_DECLARE_METATYPE(Vec3d)

// The preview's colour of a scene spectrum: an RGB spectrum raised to its gamma (components
// below 0 taken as 0), a uniform one as grey; anything else, or none, 0.6 grey.
Colour3f spectrumToRGB(const Veltra::Spectrum* spectrum);
// The display colour of light through 0.006 units of a medium node's constant absorption
// (white without a medium or without a constant absorption).
Colour3f mediumTransmittanceColour(const Veltra::SceneNode* medium_node);

// The emitter's radiance as linear sRGB over a 256 x 128 latitude-longitude grid, row j at
// theta = j pi / 127, column i at phi = i 2 pi / 255, rows from the zenith; three floats a texel.
constexpr int sky_env_map_width = 256;
constexpr int sky_env_map_height = 128;
void bakeSkyRadiance(const EnvEmitter& emitter, std::vector<float>& rgb_out);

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

	// One node was edited: materials, models, the background and the camera are followed.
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
	// (empty for none). Starts from what the outputs hold: a null material, or a kind without
	// a rule, leaves them as they are. Requests the textures it names.
	void buildOpenGLMaterial(const Reference<Veltra::Material>& material, OpenGLMaterial& material_out, std::string& texture_path_out);
	// The colour, or the texture with its coordinate transform, of a colour parameter (null:
	// nothing). A texture is requested for loading once per path.
	void processColourParam(const Reference<Veltra::WavelengthDependentParam>& param, bool is_env_map, OpenGLMaterial& material_out,
		std::string& texture_path_out);
	// The engine's environment and sun from the background node: a baked sun and sky, or an
	// environment map; any other background keeps the environment material it had.
	void setBackground(const Reference<Veltra::SceneNodeBackgroundSettings>& background_node);
	// Installs the emitter's sky as the environment (its texture only while textures are drawn).
	void bakeSkyEnvMap(const EnvEmitter& emitter);

	// The unit direction of the preview camera through widget pixel (x, y), without lens shift.
	Vec3d getRayDirForPixel(int x, int y) const;
	// The model nearest to a world point, and its material at that place, among the mesh models
	// whose box, grown by a tolerance of 0.5 % of the point's distance from the camera (at least
	// 0.01), holds the point. Outputs are left null when nothing is found.
	void getObjectAndMaterialAtPoint(const Vec3d& point, Reference<Veltra::SceneNode>& model_out,
		Reference<Veltra::SceneNode>& material_out) const;
	// The orbit target from the depth under the (lens-shifted) image centre.
	void updateTrackballTarget();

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
	std::unordered_map<Reference<Veltra::SceneNodeSphere>, OpenGLSceneObjectRef, ReferenceHash> sphere_objects;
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

	// The picker is one-shot: the next release over the view picks and ends it.
	bool picker_active = false;
	PickerMode picker_mode = PickMaterial;

public slots:
	void activatePickerTool(PickerMode mode);
	void deactivatePickerTool();

signals:
	void widgetShowSignal();
	void loadingFinished();
	void pointPicked(const Vec3d& dir, const Vec3d& hitpos, PickerMode mode);

protected:
	void showEvent(QShowEvent* event) override;
	void mousePressEvent(QMouseEvent* event) override;
	void mouseMoveEvent(QMouseEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;
	void mouseDoubleClickEvent(QMouseEvent* event) override;
	void keyPressEvent(QKeyEvent* event) override;
	void keyReleaseEvent(QKeyEvent* event) override;

private:
	void addNode(const Reference<Veltra::SceneNode>& node);
	// Empties the loading state and the engine's objects, and starts a new load generation.
	void resetLoading();
	// Makes the context current when there is one to make.
	void makeContextCurrent();
	void handleModelLoaded(const GLModelLoadedThreadMessage& message);
	void handleTextureLoaded(const TextureLoadedThreadMessage& message);
	OpenGLSceneObjectRef makeObjectForModel(const Reference<Veltra::SceneNodeModel>& model, const Reference<OpenGLMeshData>& mesh_data);
	// The engine's unit sphere, placed and sized as the node says, in the node's material.
	OpenGLSceneObjectRef makeObjectForSphere(const Veltra::SceneNodeSphere& sphere);
	static Matrix4f sphereToWorldMatrix(const Veltra::SceneNodeSphere& sphere);
	// The engine object drawn for a model or sphere node; null for none.
	OpenGLSceneObjectRef objectOfNode(const Reference<Veltra::SceneNode>& node) const;
	// Fills a material slot of the object from a material node (through the material cache); an
	// unbound slot (no node, or another kind) shows as a model without material.
	void setSlotMaterial(const Veltra::SceneNode* node, const OpenGLSceneObjectRef& object, size_t slot);
	// buildOpenGLMaterial's rules; visiting holds the materials being converted, so that a
	// material reaching itself through its links ends there.
	void convertMaterial(const Veltra::Material* material, OpenGLMaterial& material_out, std::string& texture_path_out,
		std::vector<const Veltra::Material*>& visiting);
	// Engine, scene, camera node, render settings and camera controller all present.
	bool readyForQueries() const;
	// The world point seen at widget pixel (x, y), from the depth buffer; dir_out is the ray's
	// direction. The context is made current here.
	Vec3d hitPointForPixel(int x, int y, Vec3d& dir_out);

	bool init_attempted = false;
};
