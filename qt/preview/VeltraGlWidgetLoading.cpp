// The GUI-thread half of the preview's background loading: the loading tasks' messages become
// GL buffers, textures and engine objects here.
#include "qt/opengl/GLEntryPoints.h"

#include "qt/preview/VeltraGlWidget.h"

#include "qt/preview/PreviewLoadingTasks.h"
#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/OpenGLTexture.h"
#include "qt/opengl/OpenGLTextureData.h"

#include "sdk/Mesh.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"

#include <QLabel>

#include <algorithm>
#include <span>

namespace
{

// Feeds texture_mem. Compressed levels take precedence over the plain image, and data holding
// neither counts as 0.
uint64_t preparedByteSize(const OpenGLTextureData& data)
{
	if(!data.compressed_levels.empty())
		return data.compressed_levels.size();
	return data.uncompressed_image.nonNull() ? data.uncompressed_image->numElements() : 0;
}

} // namespace

// Drains the message queue for a bounded time. The label and the start of the texture tasks come
// before the drain, so both work from the counts left by the previous call: when the last mesh
// arrives in this drain, the textures start on the next call.
void VeltraGlWidget::processThreadMessages()
{
	if(loading_status_label)
	{
		std::string text;
		// Meshes take precedence: with 3 of 10 in, the text is "Loading mesh 3 / 10" whatever the
		// textures. Once both counts are complete the text stays empty, which clears the label.
		if(num_meshes_loaded < loading_mesh_uids.size())
			text = "Loading mesh " + StringUtils::toString(num_meshes_loaded) + " / " + StringUtils::toString((uint64_t)loading_mesh_uids.size());
		else if(num_textures_loaded < requested_texture_paths.size())
			text = "Loading texture " + StringUtils::toString(num_textures_loaded) + " / " +
				StringUtils::toString((uint64_t)requested_texture_paths.size());
		loading_status_label->setText(QString::fromStdString(text));
	}

	// Textures start once the shape of the scene is in.
	if(!pending_texture_tasks.empty() && num_meshes_loaded == loading_mesh_uids.size())
	{
		// addTasks takes a pointer and a count, hence the contiguous copy. Clearing the pending
		// list afterwards keeps a later call from submitting the same tasks again.
		std::vector<Veltra::TaskRef> tasks(pending_texture_tasks.begin(), pending_texture_tasks.end());
		task_manager->addTasks(tasks.data(), tasks.size());
		pending_texture_tasks.clear();
		// Restarted so that texture_load_time leaves out the meshes; geometry_load_time was
		// already read from this timer when the last mesh was counted.
		load_timer.reset();
	}

	const Timer slice_timer;
	bool context_made_current = false;
	for(size_t handled = 0;; ++handled)
	{
		// At least one message is handled per call, however short the slice, so loading always
		// advances. Time is checked only between messages, so one large upload can overrun it.
		if(handled > 0 && slice_timer.elapsed() >= drain_time_slice)
			break;
		ThreadMessageRef message;
		{
			// Held just for the dequeue, so that tasks can go on posting while a message is being
			// uploaded.
			Lock lock(msg_queue.getMutex());
			if(msg_queue.unlockedEmpty())
				break;
			msg_queue.unlockedDequeue(message);
		}
		if(!context_made_current)
		{
			// Left until a message is in hand, so a call that finds the queue empty does not
			// switch contexts.
			makeContextCurrent();
			context_made_current = true;
		}

		if(const GLModelLoadedThreadMessage* m = dynamic_cast<const GLModelLoadedThreadMessage*>(message.getPointer()))
		{
			// A message of another load generation is dropped without being counted; counting it
			// would bring the totals to completion too early.
			if(m->load_generation == load_generation)
				handleModelLoaded(*m);
		}
		else if(const TextureLoadedThreadMessage* t = dynamic_cast<const TextureLoadedThreadMessage*>(message.getPointer()))
		{
			if(t->load_generation == load_generation)
				handleTextureLoaded(*t);
		}
	}
	// What came in is drawn now, not at the next resize or mouse move.
	if(needs_redraw)
		update();
}

// Uploads one mesh and makes an object for each model that uses it, all sharing the same mesh
// data. A message without mesh data still counts, otherwise the textures would never start.
void VeltraGlWidget::handleModelLoaded(const GLModelLoadedThreadMessage& message)
{
	// Without an engine to draw with, the message only counts.
	if(message.mesh_data.nonNull() && opengl_engine->initialised_ok)
	{
		OpenGLEngine::uploadMeshData(*message.mesh_data);
		// Index 0 sums vertex bytes and index 1 index bytes, once per mesh however many models
		// share it.
		geometry_mem[0] += message.mesh_data->vertex_buffer->size_bytes;
		geometry_mem[1] += message.mesh_data->index_buffer->size_bytes;

		for(const Reference<Veltra::SceneNodeModel>& model : models_for_mesh[message.mesh_node->getUID().value()])
		{
			OpenGLSceneObjectRef object = makeObjectForModel(model, message.mesh_data);
			opengl_engine->addObject(object);
			model_objects[model] = object;
			needs_redraw = true;
		}
	}

	++num_meshes_loaded;
	if(num_meshes_loaded == loading_mesh_uids.size())
	{
		geometry_load_time = load_timer.elapsed();
		// With textures requested, the last call of handleTextureLoaded emits the signal instead.
		if(requested_texture_paths.empty())
		{
			texture_load_time = 0;
			emit loadingFinished();
		}
	}
}

// The model's geometry must be a mesh node, as the cast below is unchecked; spheres go through
// makeObjectForSphere.
OpenGLSceneObjectRef VeltraGlWidget::makeObjectForModel(const Reference<Veltra::SceneNodeModel>& model, const Reference<OpenGLMeshData>& mesh_data)
{
	OpenGLSceneObjectRef object = new OpenGLSceneObject();
	object->object_to_world = modelToWorldMatrix(*model);
	object->mesh = mesh_data;

	// One material per slot the mesh uses (and at least one per batch material index, so that
	// no batch of an unvalidated mesh goes undrawn).
	const Veltra::SceneNodeMesh& mesh_node = static_cast<const Veltra::SceneNodeMesh&>(*model->geometry);
	size_t num_slots = mesh_node.mesh.nonNull() ? mesh_node.mesh->num_materials_referenced : 0;
	// For example, 2 referenced materials and a batch with material_index 3 give 4 slots.
	for(const DrawBatch& b : mesh_data->batches)
		num_slots = std::max(num_slots, (size_t)b.material_index + 1);

	object->materials.resize(num_slots);
	// Runs upwards because a slot beyond the model's materials copies the one before it: with 2
	// materials and 4 slots, slots 2 and 3 repeat slot 1.
	for(size_t i = 0; i < num_slots; ++i)
	{
		if(i < model->materials.size())
			setSlotMaterial(model->materials[i].getPointer(), object, i);
		else if(i > 0)
			object->materials[i] = object->materials[i - 1];
		else
			object->materials[i].albedo_colour = Colour3f(0.8f, 0.8f, 0.8f);
	}
	return object;
}

// Expects object->materials to be sized beyond i already. A missing node or one of another kind
// gives plain grey.
void VeltraGlWidget::setSlotMaterial(const Veltra::SceneNode* node, const OpenGLSceneObjectRef& object, size_t i)
{
	OpenGLMaterial& slot = object->materials[i];
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Material)
	{
		slot.albedo_colour = Colour3f(0.8f, 0.8f, 0.8f);
		return;
	}
	const uint32_t uid = node->getUID().value();
	// Converted once per node UID; further slots using the same material copy the cached result.
	auto it = material_cache.find(uid);
	if(it == material_cache.end())
	{
		CachedMaterial cached;
		buildOpenGLMaterial(static_cast<const Veltra::SceneNodeMaterial*>(node)->material, cached.material, cached.albedo_texture_path);
		cached.material.material_uid = uid;
		it = material_cache.emplace(uid, std::move(cached)).first;
	}
	slot = it->second.material;
	// Registered for cached materials too, so that handleTextureLoaded can find this slot by path.
	if(!it->second.albedo_texture_path.empty())
		objects_for_texture[it->second.albedo_texture_path].push_back(TextureTarget{object, i});
}

// Radius 2 at (1, 0, 5) gives 2 on the first three diagonal elements and 1, 0, 5 in the last
// column. Only the first keyframe is used; without keyframes the sphere sits at the origin.
Matrix4f VeltraGlWidget::sphereToWorldMatrix(const Veltra::SceneNodeSphere& sphere)
{
	Matrix4f m = Matrix4f::identity();
	const float r = (float)sphere.radius;
	for(int i = 0; i < 3; ++i)
	{
		m.elem(i, i) = r;
		m.elem(i, 3) = sphere.keyframes.empty() ? 0.f : (float)sphere.keyframes[0].pos[i];
	}
	return m;
}

OpenGLSceneObjectRef VeltraGlWidget::makeObjectForSphere(const Veltra::SceneNodeSphere& sphere)
{
	OpenGLSceneObjectRef object = new OpenGLSceneObject();
	object->object_to_world = sphereToWorldMatrix(sphere);
	object->mesh = opengl_engine->builtin_sphere_mesh;
	object->materials.resize(1);
	setSlotMaterial(sphere.material.getPointer(), object, 0);
	return object;
}

void VeltraGlWidget::handleTextureLoaded(const TextureLoadedThreadMessage& message)
{
	if(message.succeeded && opengl_engine->initialised_ok)
	{
		OpenGLEngine& engine = *opengl_engine;
		OpenGLTextureRef texture;
		// A message carrying neither form leaves the texture null, and only the count below
		// changes.
		if(message.texture_data.nonNull())
		{
			texture_mem += preparedByteSize(*message.texture_data);
			texture = uploadPreparedTexture(*message.texture_data, &engine, OpenGLTexture::Filtering_Trilinear);
		}
		else if(!message.float_data.empty())
		{
			texture = new OpenGLTexture();
			texture->load(message.width, message.height,
				std::span<const uint8_t>((const uint8_t*)message.float_data.data(), message.float_data.size() * sizeof(float)), &engine,
				Format_RGB_Linear_Float, OpenGLTexture::Filtering_Bilinear, OpenGLTexture::Wrapping_Repeat);
		}

		if(texture.nonNull())
		{
			// setBackground looks maps up here by path, so an edited background can reuse one
			// already loaded.
			engine.texture_table[message.path] = texture;

			const auto targets = objects_for_texture.find(message.path);
			if(targets != objects_for_texture.end())
				for(const TextureTarget& target : targets->second)
				{
					OpenGLSceneObject& object = *target.object;
					if(target.material_index >= object.materials.size())
						continue;
					OpenGLMaterial& m = object.materials[target.material_index];
					m.albedo_texture = texture;
					engine.updateMaterialProgram(m, object.mesh->vert_colours_present, object.mesh->instance_matrix_buffer.nonNull());
				}

			if(message.is_env_map)
			{
				// Works on a copy of the current environment material, so the transform and colour
				// set with the background are kept and only the texture changes.
				OpenGLMaterial env = engine.active_scene->environment_object->materials[0];
				env.albedo_texture = texture;
				engine.setEnvMat(env);
			}
			needs_redraw = true;
		}
	}

	// Failed loads count as well; otherwise loadingFinished would never be emitted.
	++num_textures_loaded;
	if(num_textures_loaded == requested_texture_paths.size())
	{
		texture_load_time = load_timer.elapsed();
		emit loadingFinished();
	}
}
