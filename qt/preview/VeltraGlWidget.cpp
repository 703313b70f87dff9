// The GL entry-point table comes before any header that brings in the system's GL headers.
#include "qt/opengl/GLEntryPoints.h"

#include "qt/preview/VeltraGlWidget.h"

#include "qt/mainwindow/CameraController.h"
#include "qt/preview/PreviewLoadingTasks.h"
#include "qt/opengl/OpenGLEngine.h"

#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"

#include <QSizePolicy>

#include <cmath>

using Veltra::SceneNode;
using Veltra::SceneNodeModel;

namespace
{

// Core profile (which needs a version of at least 3.2 to be granted; the engine's shaders are
// GLSL 3.30) with multisampling.
QGLFormat previewFormat()
{
	QGLFormat format;
	format.setVersion(3, 3);
	format.setProfile(QGLFormat::CoreProfile);
	format.setSampleBuffers(true);
	return format;
}

typedef double Matrix3[9]; // row by row

// Writes out while still reading a and b, so out must be a different array from both.
void multiply(const Matrix3 a, const Matrix3 b, Matrix3 out)
{
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

void setIdentity(Matrix3 m)
{
	// Indices 0, 4 and 8 are the diagonal of a row-by-row 3 x 3 matrix.
	for(int i = 0; i < 9; ++i)
		m[i] = (i % 4 == 0) ? 1 : 0;
}

// R(axis, angle) about the normalised axis, right-handed.
void setRotation(const double* axis, double angle, Matrix3 out)
{
	// The axis may have any length except zero, since it is divided by that length.
	const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
	const double unit[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
	const ::Matrix3d r = Veltra::rotationMatrix3d(unit, angle);
	for(int i = 0; i < 9; ++i)
		out[i] = r.e[i];
}

// Tells which models can have an engine object. A model without keyframes has no placement and is
// left out, by addNode and nodeChanged alike.
bool isMeshModel(const SceneNodeModel& model)
{
	return model.geometry.nonNull() && model.geometry->getNodeType() == Veltra::SceneNodeType_Mesh && !model.keyframes.empty();
}

} // namespace

VeltraGlWidget::VeltraGlWidget(QWidget* parent, TextureServer* texture_server_)
	: QGLWidget(previewFormat(), parent, nullptr, Qt::WindowFlags()), texture_server(texture_server_)
{
	// For queued connections and spies on pointPicked.
	qRegisterMetaType<Vec3d>("Vec3d");
	qRegisterMetaType<PickerMode>("PickerMode");
	OpenGLEngineSettings settings;
	settings.shadows_enabled = false;
	settings.texture_compression_enabled = true;
	opengl_engine = new OpenGLEngine(settings);
	task_manager = std::make_unique<Veltra::TaskManager>("OpenGL preview loading");
	// Key events arrive only after a click on the view, so showing it does not take the keyboard
	// from other widgets.
	setFocusPolicy(Qt::ClickFocus);
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

VeltraGlWidget::~VeltraGlWidget()
{
	// The workers use the engine and the queue, so they end first (loads not yet started are
	// dropped). Then everything holding GL names goes with the context current.
	task_manager->removeQueuedTasks();
	task_manager.reset();
	makeContextCurrent();
	pending_texture_tasks.clear();
	objects_for_texture.clear();
	model_objects.clear();
	material_cache.clear();
	selected_object = OpenGLSceneObjectRef();
	// Messages not yet handled still hold references to mesh and texture data, so they are dropped
	// while the engine exists and the context is current.
	msg_queue.clear();
	opengl_engine = Reference<OpenGLEngine>();
}

void VeltraGlWidget::makeContextCurrent()
{
	if(isValid())
		makeCurrent();
}

void VeltraGlWidget::showEvent(QShowEvent* event)
{
	QGLWidget::showEvent(event);
	// Qt initialises only a context it could make; without one the engine still tries, so that
	// it holds the reason why nothing is drawn. With one, the engine starts now rather than at
	// the first paint, so that a scene loaded on this show is taken (not refused by an engine
	// that has not started yet).
	if(!init_attempted)
	{
		if(isValid())
			makeCurrent();
		// Called directly, ahead of Qt's own call at the first paint; init_attempted turns that
		// later call into a no-op.
		initializeGL();
	}
	// Emitted last, so a slot that builds a scene on this signal finds the engine already started
	// or already failed.
	emit widgetShowSignal();
}

void VeltraGlWidget::initializeGL()
{
	if(init_attempted) // started on the first show already
		return;
	// Set before the attempt, so a failed start is not tried again. base_dir must hold its final
	// value by now, because the data path is formed from it once.
	init_attempted = true;
	opengl_engine->initialise(base_dir + "/data", texture_server);
}

void VeltraGlWidget::resizeGL(int w, int h)
{
	viewport_w = w;
	viewport_h = h;
	opengl_engine->viewport_width = w;
	opengl_engine->viewport_height = h;
	// The sizes above are stored even without a working engine, but GL is called only once the
	// engine has started.
	if(opengl_engine->initialised_ok)
		glViewport(0, 0, w, h);
	updateOverlays();
}

void VeltraGlWidget::paintGL()
{
	// Without a started engine, a scene, a camera and render settings there is nothing to draw,
	// and the frame is at most cleared.
	if(opengl_engine->initialised_ok && root.nonNull() && camera_node.nonNull() && render_settings_node.nonNull())
	{
		Vec3d pos, right, up, forward;
		// The controller's position wins over the node's, so navigation shows at once; the node's
		// vectors serve when no controller is set.
		if(camera_controller)
		{
			pos = camera_controller->cam_pos;
			camera_controller->getBasisVectors(forward, up, right);
		}
		else
		{
			double p[3], f[3], u[3];
			camera_node->getCameraVectors(p, f, u);
			pos = Vec3d(p);
			forward = Vec3d(f);
			up = Vec3d(u);
			// Forward (0, 1, 0) and up (0, 0, 1) give right (1, 0, 0). The division below makes it
			// a unit vector even when the two are not exactly perpendicular.
			right = crossProduct(forward, up);
			right = right / right.length();
		}
		const Veltra::SceneNodeCamera& cam = *camera_node;
		// The lens shift moves the eye itself, and the same shift goes to the view set-up below,
		// so the two must change together.
		const Vec3d eye = pos + right * cam.lens_shift_right_distance + up * cam.lens_shift_up_distance;

		// Rows right, forward, up: camera space has x to the right, y forwards and z up.
		Matrix4f world_to_camera = Matrix4f::identity();
		const Vec3d* rows[3] = {&right, &forward, &up};
		for(int r = 0; r < 3; ++r)
		{
			world_to_camera.elem(r, 0) = (float)rows[r]->x;
			world_to_camera.elem(r, 1) = (float)rows[r]->y;
			world_to_camera.elem(r, 2) = (float)rows[r]->z;
			// The translation takes the eye to the origin: with the eye at (0, -5, 0) looking
			// along +y, the forward row gets 5, so the world origin lies 5 units ahead. The
			// product is formed in double and narrowed last.
			world_to_camera.elem(r, 3) = (float)-dot(*rows[r], eye);
		}

		OpenGLScene& scene = *opengl_engine->active_scene;
		// Follows scene_scale; its default of 100 gives a draw distance of 200.
		scene.max_draw_distance = (float)(2 * scene_scale);
		// Both sizes become double before dividing, so the ratio keeps its fraction.
		const float render_aspect = (float)((double)render_settings_node->width.value / (double)render_settings_node->height.value);
		const float viewport_aspect = (float)opengl_engine->viewport_width / (float)opengl_engine->viewport_height;
		if(cam.camera_type == 1)
			scene.setOrthographicView(world_to_camera, (float)cam.sensor_width, render_aspect, (float)cam.lens_shift_up_distance,
				(float)cam.lens_shift_right_distance, viewport_aspect);
		else
			scene.setPerspectiveView(world_to_camera, (float)cam.sensor_width, (float)cam.lens_sensor_dist, render_aspect,
				(float)cam.lens_shift_up_distance, (float)cam.lens_shift_right_distance, viewport_aspect);
		opengl_engine->draw();
	}
	else if(isValid() && gl3wMajorVersion() > 0)
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	needs_redraw = false;
}

void VeltraGlWidget::resetLoading()
{
	// What is queued belongs to the old scene; what is running posts into a generation that no
	// longer counts.
	task_manager->removeQueuedTasks();
	// Raised before any new task is made. A task started under generation 3 may still post after
	// this, but its message carries 3 while the widget is at 4.
	++load_generation;
	// UIDs restart with each scene, so a UID left here would keep the new scene's mesh of that
	// number from loading.
	loading_mesh_uids.clear();
	models_for_mesh.clear();
	requested_texture_paths.clear();
	pending_texture_tasks.clear();
	objects_for_texture.clear();
	model_objects.clear();
	sphere_objects.clear();
	num_meshes_loaded = 0;
	num_textures_loaded = 0;
	if(!material_cache.empty())
		material_cache.clear();
	opengl_engine->clear();
}

void VeltraGlWidget::buildScene(const Reference<Veltra::SceneNodeRoot>& new_root)
{
	load_timer.reset();
	makeContextCurrent();
	// A null root or an engine that did not start leaves the shown scene untouched, since
	// clearScene has not run yet.
	if(!opengl_engine->initialised_ok || new_root.isNull())
		return;

	// Empties the root member, so new_root must not be a reference to that member itself.
	clearScene();
	geometry_mem[0] = geometry_mem[1] = 0;
	texture_mem = 0;
	geometry_load_time = 0;
	texture_load_time = 0;

	opengl_engine->setEnvMat(OpenGLMaterial());
	setBackground(Reference<Veltra::SceneNodeBackgroundSettings>()); // until the scene's own, if it has one

	// The table's order does not matter: a model reaches its mesh through its own link, and the
	// mesh data arrives later by message.
	for(auto& entry : new_root->getUIDTable())
		if(entry.second.nonNull())
			addNode(entry.second);

	// Updates the engine's viewport to the widget's present size. The render settings are still
	// null after clearScene, so this makes no overlays; the call at the end does.
	resizeGL(width(), height());

	root = new_root;
	camera_node = root->getCamera();
	render_settings_node = root->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	updateOverlays();
}

void VeltraGlWidget::addNode(const Reference<SceneNode>& node)
{
	if(node->getNodeType() == Veltra::SceneNodeType_Model)
	{
		const Reference<SceneNodeModel> model = node.downcast<SceneNodeModel>();
		if(!isMeshModel(*model))
			return;
		const Reference<Veltra::SceneNodeMesh> mesh_node = model->geometry.downcast<Veltra::SceneNodeMesh>();
		const uint32_t uid = mesh_node->getUID().value();
		// Recorded even when the mesh is already being loaded, so that one result can serve
		// several models: two models sharing a mesh give two entries here and one task.
		models_for_mesh[uid].push_back(model);

		const Veltra::Mesh* mesh = mesh_node->mesh.getPointer();
		// A mesh without triangles and quads starts no task, and a UID already in
		// loading_mesh_uids is not loaded twice.
		if(mesh && (!mesh->triangles.empty() || !mesh->quads.empty()) && !loading_mesh_uids.count(uid))
		{
			task_manager->addTask(new LoadGLModelTask(mesh_node, this, load_generation));
			// Inserting after the task has been queued is fine, because workers do not read this
			// set.
			loading_mesh_uids.insert(uid);
		}
	}
	else if(node->getNodeType() == Veltra::SceneNodeType_Sphere)
	{
		// Drawn at once: the engine's own sphere needs no loading. One without keyframes is not
		// placed (the renderer refuses it).
		const Reference<Veltra::SceneNodeSphere> sphere = node.downcast<Veltra::SceneNodeSphere>();
		if(opengl_engine->builtin_sphere_mesh.isNull() || sphere->keyframes.empty())
			return;
		OpenGLSceneObjectRef object = makeObjectForSphere(*sphere);
		opengl_engine->addObject(object);
		sphere_objects[sphere] = object;
		needs_redraw = true;
	}
	else if(node->getNodeType() == Veltra::SceneNodeType_BackgroundSettings)
		setBackground(node.downcast<Veltra::SceneNodeBackgroundSettings>());
}

void VeltraGlWidget::clearScene()
{
	makeContextCurrent();
	resetLoading();
	selected_object = OpenGLSceneObjectRef();
	// With no root, paintGL stops drawing the old scene at once.
	root = Reference<Veltra::SceneNodeRoot>();
	camera_node = Reference<Veltra::SceneNodeCamera>();
	render_settings_node = Reference<Veltra::SceneNodeRenderSettings>();
}

Matrix4f VeltraGlWidget::modelToWorldMatrix(const SceneNodeModel& model)
{
	if(model.keyframes.empty())
		return Matrix4f::identity();
	// The preview is still, so only the first keyframe counts and motion is not shown.
	const Veltra::KeyFrame& k = model.keyframes[0];

	Matrix3 rk, rm;
	setIdentity(rk);
	// A zero angle skips the rotation, so the axis may then be of zero length.
	if(k.angle != 0)
		setRotation(k.axis, k.angle, rk);

	setIdentity(rm);
	// A rotation of any other type, or none, leaves rm as the identity.
	if(model.rotation.nonNull())
	{
		if(model.rotation->getType() == Veltra::Rotation::MatrixRotationType)
		{
			const Veltra::MatrixRotation& r = static_cast<const Veltra::MatrixRotation&>(*model.rotation);
			for(int i = 0; i < 9; ++i)
				rm[i] = r.matrix[i];
		}
		else if(model.rotation->getType() == Veltra::Rotation::AxisRotationType)
		{
			const Veltra::AxisRotation& r = static_cast<const Veltra::AxisRotation&>(*model.rotation);
			setRotation(r.axis, r.angle, rm);
		}
	}

	Matrix3 rk_mk, rk_mk_rm;
	// Read from right to left: the model's own rotation acts on a point first, then the keyframe's
	// matrix, then the keyframe's rotation. Swapping the factors changes the result.
	multiply(rk, k.matrix, rk_mk);
	multiply(rk_mk, rm, rk_mk_rm);

	Matrix4f m = Matrix4f::identity();
	for(int r = 0; r < 3; ++r)
	{
		// The scale touches the 3 x 3 part only, not the position: with scale 2, no rotation and
		// position (1, 0, 0), the point (1, 0, 0) lands at (3, 0, 0).
		for(int c = 0; c < 3; ++c)
			m.elem(r, c) = (float)(rk_mk_rm[3 * r + c] * model.scale);
		m.elem(r, 3) = (float)k.pos[r];
	}
	return m;
}

void VeltraGlWidget::nodeChanged(const Reference<SceneNode>& node)
{
	if(node.isNull())
		return;
	// Several branches may create or release GL objects, so the context is made current before any
	// of them.
	makeContextCurrent();
	switch(node->getNodeType())
	{
	case Veltra::SceneNodeType_Material:
	{
		const Veltra::SceneNodeMaterial& material_node = static_cast<const Veltra::SceneNodeMaterial&>(*node);
		const uint32_t uid = node->getUID().value();
		OpenGLMaterial fresh;
		std::string texture_path;
		// Converted afresh from the edited node.
		buildOpenGLMaterial(material_node.material, fresh, texture_path);
		// The scan below finds slots by this UID; without it the next edit of the same material
		// would match nothing.
		fresh.material_uid = uid;
		if(!texture_path.empty())
		{
			try
			{
				fresh.albedo_texture = opengl_engine->lookupTexture(texture_path);
			}
			catch(Veltra::Exception&)
			{
				// Not loadable now: the slot waits for the background load, if any.
			}
		}

		OpenGLScene& scene = *opengl_engine->active_scene;
		// One material may fill slots of many models and spheres, and several slots of one object,
		// so every object in the scene is searched.
		for(const OpenGLSceneObjectRef& object : scene.objects)
		{
			bool uses = false;
			for(size_t i = 0; i < object->materials.size(); ++i)
				if(object->materials[i].material_uid == uid)
				{
					object->materials[i] = fresh;
					uses = true;
					// Registers the slot under the path, so that a texture finishing its
					// background load later can find it.
					if(!texture_path.empty())
						objects_for_texture[texture_path].push_back(TextureTarget{object, i});
				}
			if(!uses)
				continue;
			bool any_transparent = false;
			for(OpenGLMaterial& m : object->materials)
			{
				// The shader program depends on the material and on whether the mesh has vertex
				// colours or instancing, so it is chosen per object after the copy.
				opengl_engine->updateMaterialProgram(m, object->mesh->vert_colours_present, object->mesh->instance_matrix_buffer.nonNull());
				any_transparent = any_transparent || m.transparent;
			}
			// Transparency is kept per object: one transparent slot among several is enough, and
			// the object leaves the set once none is left.
			if(any_transparent)
				scene.transparent_objects.insert(object);
			else
				scene.transparent_objects.erase(object);
		}
		break;
	}
	case Veltra::SceneNodeType_Model:
	{
		const Reference<SceneNodeModel> model = node.downcast<SceneNodeModel>();
		if(!isMeshModel(*model))
			break;
		const auto it = model_objects.find(model);
		// A model whose mesh has not arrived yet has no object to move.
		if(it == model_objects.end())
			break;
		it->second->object_to_world = modelToWorldMatrix(*model);
		// Must follow the new matrix, from which the dependent values are worked out.
		OpenGLEngine::updateTransformDependents(*it->second);
		break;
	}
	case Veltra::SceneNodeType_Sphere:
	{
		const Reference<Veltra::SceneNodeSphere> sphere = node.downcast<Veltra::SceneNodeSphere>();
		const auto it = sphere_objects.find(sphere);
		if(it == sphere_objects.end())
			break;
		it->second->object_to_world = sphereToWorldMatrix(*sphere);
		// The material link may have changed too.
		setSlotMaterial(sphere->material.getPointer(), it->second, 0);
		// The slot may now hold a different material, so its program is chosen again for this
		// mesh.
		opengl_engine->updateMaterialProgram(it->second->materials[0], it->second->mesh->vert_colours_present,
			it->second->mesh->instance_matrix_buffer.nonNull());
		OpenGLEngine::updateTransformDependents(*it->second);
		break;
	}
	case Veltra::SceneNodeType_BackgroundSettings:
		setBackground(node.downcast<Veltra::SceneNodeBackgroundSettings>());
		break;
	case Veltra::SceneNodeType_Camera:
		// Drawn from the node: the lens and sensor (the field of view) and the camera type.
		break;
	default:
		// Other node kinds have no direct effect on the view and cause no repaint.
		return;
	}
	// The flag marks the view as out of date until paintGL resets it; update() lets Qt merge
	// several edits into one paint.
	needs_redraw = true;
	update();
}

OpenGLSceneObjectRef VeltraGlWidget::objectOfNode(const Reference<SceneNode>& node) const
{
	if(node.isNull())
		return OpenGLSceneObjectRef();
	if(node->getNodeType() == Veltra::SceneNodeType_Model)
	{
		const auto it = model_objects.find(node.downcast<SceneNodeModel>());
		// Null also for a model still waiting for its mesh; callers must test for it.
		return it == model_objects.end() ? OpenGLSceneObjectRef() : it->second;
	}
	if(node->getNodeType() == Veltra::SceneNodeType_Sphere)
	{
		const auto it = sphere_objects.find(node.downcast<Veltra::SceneNodeSphere>());
		return it == sphere_objects.end() ? OpenGLSceneObjectRef() : it->second;
	}
	return OpenGLSceneObjectRef();
}

void VeltraGlWidget::nodeRemoved(const Reference<SceneNode>& node)
{
	const OpenGLSceneObjectRef object = objectOfNode(node);
	if(object.isNull())
		return;
	makeContextCurrent();
	opengl_engine->removeObject(object);
}

void VeltraGlWidget::selectNode(const Reference<SceneNode>& model_node)
{
	// Done before the lookup, so at most one object is selected, and passing a node without an
	// object just ends the selection.
	deselectObject();
	const OpenGLSceneObjectRef object = objectOfNode(model_node);
	if(object.isNull())
		return;
	opengl_engine->selectObject(object);
	selected_object = object;
	// Paints at once instead of waiting for the event loop.
	updateGL();
}

void VeltraGlWidget::deselectObject()
{
	if(selected_object.isNull())
		return;
	// The engine drops its mark before the repaint, so the painted frame shows the object
	// unselected.
	opengl_engine->deselectObject(selected_object);
	updateGL();
	selected_object = OpenGLSceneObjectRef();
}

void VeltraGlWidget::updateOverlays()
{
	// Without render settings there is no aspect ratio to compare with.
	if(render_settings_node.isNull())
		return;
	OpenGLEngine& engine = *opengl_engine;
	// Rebuilt from nothing on each call, since the positions depend on both the widget's size and
	// the render's.
	engine.active_scene->overlays.clear();

	const float W = (float)viewport_w, H = (float)viewport_h;
	const float a = (float)((double)render_settings_node->width.value / (double)render_settings_node->height.value);
	const float v = (float)engine.viewport_width / (float)engine.viewport_height;

	// The unit quad scaled by (sx, sy) and placed at (tx, ty, tz), in normalised device coordinates.
	const auto add = [&](float sx, float sy, float tx, float ty, float tz, const Colour3f& colour, float alpha) {
		OverlayObjectRef overlay = new OverlayObject();
		// Stored column by column: the last four values are the translation.
		const float columns[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
		overlay->object_to_world = Matrix4f(columns);
		overlay->mesh = engine.builtin_quad_mesh;
		overlay->material.albedo_colour = colour;
		overlay->material.alpha = alpha;
		engine.addOverlayObject(overlay);
	};
	const Colour3f mask(0.5f, 0.5f, 0.5f), line(0.094f, 107.f / 255.f, 140.f / 255.f);
	const Colour3f dark(0.1f, 0.1f, 0.1f), light(0.9f, 0.9f, 0.9f);

	if(a < v)
	{
		// The view is wider than the render, so the sides are masked. With a = 1 and v = 2, r is
		// 0.5 and the masks begin at x = -0.5 and 0.5, running outwards past the edge.
		const float r = a / v;
		add(1, 2, r, -1, 0, mask, 0.5f);
		add(-1, 2, -r, -1, 0, mask, 0.5f);
		// Device coordinates span 2 across W pixels, so 2 / W is one pixel; the negative width
		// puts the line on the outer side of the border.
		add(-2 / W, 2, -r, -1, 0.1f, line, 1);
		add(2 / W, 2, r, -1, 0.1f, line, 1);
	}
	else
	{
		// The same for bars above and below: a = 2 and v = 1 give q = 0.5. Equal ratios also come
		// here with q = 1, which places masks and lines just beyond the visible area.
		const float q = v / a;
		add(2, 1, -1, q, 0, mask, 0.5f);
		add(2, -1, -1, -q, 0, mask, 0.5f);
		add(2, -2 / H, -1, -q, 0.1f, line, 1);
		add(2, 2 / H, -1, q, 0.1f, line, 1);
	}

	// The dark cross is 3 pixels thick and 21 long, each arm offset by half its size to centre it.
	add(6 / W, 42 / H, -3 / W, -21 / H, 0, dark, 1);
	add(42 / W, 6 / H, -21 / W, -3 / H, 0, dark, 1);
	// A light cross of 2 by 20 pixels lies within the dark one, which leaves a thin dark rim that
	// keeps it visible on bright and dark scenes.
	add(4 / W, 40 / H, -2 / W, -20 / H, 0.1f, light, 1);
	add(40 / W, 4 / H, -20 / W, -2 / H, 0.1f, light, 1);
}

std::string VeltraGlWidget::getLoadingStatsString() const
{
	// Times are shown with two decimals. The total adds the two processing times, so 1.5 s and
	// 0.25 s give 1.75 s; it is not the elapsed time of load_timer.
	const auto t = [](double x) { return StringUtils::doubleToStringDecimals(x, 2); };
	return "Geometry mem:      " + StringUtils::formatByteSize(geometry_mem[0] + geometry_mem[1]) +
		"\nTexture mem:         " + StringUtils::formatByteSize(texture_mem) +
		"\nGeometry processing time: " + t(geometry_load_time) + " s\nTexture processing time: " + t(texture_load_time) +
		" s\nTotal init time:      " + t(geometry_load_time + texture_load_time) + " s";
}
