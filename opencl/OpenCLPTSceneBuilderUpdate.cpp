#include "opencl/OpenCLPTSceneBuilder.h"

#include "render/camera/Camera.h"
#include "render/camera/RendererSettings.h"
#include "render/materials/Material.h"
#include "render/world/OpenCLProgramStore.h"
#include "render/world/World.h"
#include "sdk/SceneNode.h"
#include "sorvel/BaseException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"

#include <cstring>
#include <set>


namespace
{

// The world's emitter change: the emitter tables are to be rebuilt.
constexpr uint32_t WORLD_UPDATE_EMITTERS = 2;
// Objects were added, removed or moved.
constexpr uint32_t WORLD_UPDATE_GEOMETRY = 4;

int32_t kernelOf(const std::map<int32_t, int32_t>& kernels, int32_t type_index)
{
	const auto found = kernels.find(type_index);
	return found == kernels.end() ? -1 : found->second;
}

} // namespace


bool OpenCLPTSceneBuilder::updateMaterial(Material& m, const std::string& node_name, PrintOutput& print, OpenCLProgramStore& programs)
{
	try
	{
		const auto slot_it = materialSlots.find(m.uid);
		if(slot_it == materialSlots.end())
		{
			// Newly used: appended like every record of the full build.
			BufferOutStream record;
			const Reference<MaterialKernelInfo> info = getOrAddMaterialKernelInfo(m, print, record);
			if(info.isNull())
				return false; // no kernel shades it
			MaterialSlot slot;
			slot.dataOffset = (uint32_t)materialData.buf.size();
			slot.dataSize = (uint32_t)record.buf.size();
			slot.typeIndex = info->index;
			slot.transparentKernel = kernelOf(transparentKernelIndices, info->index);
			slot.emissionKernel = kernelOf(emissionKernelIndices, info->index);
			materialData.buf.insert(materialData.buf.end(), record.buf.begin(), record.buf.end());
			materialSlots[m.uid] = slot;
			return false;
		}

		const auto type = materialKernelInfos.find(m.getSorvelCodeKey());
		if(type == materialKernelInfos.end())
			return true; // a kernel type the programs do not have
		BufferOutStream record;
		writeMaterialRecord(m, print, record);
		MaterialSlot& slot = slot_it->second;
		if(record.buf.size() > slot.dataSize)
			return true; // it no longer fits its place
		if(!record.buf.empty())
			std::memcpy(&materialData.buf[slot.dataOffset], record.buf.data(), record.buf.size());
		slot.typeIndex = type->second->index;
		slot.transparentKernel = kernelOf(transparentKernelIndices, slot.typeIndex);
		slot.emissionKernel = kernelOf(emissionKernelIndices, slot.typeIndex);
		// The specialised programs compiled the old values in; the generic ones read the record.
		programs.invalidateSpecialisedPrograms(type->first);
		return false;
	}
	catch(Sorvel::BaseException&)
	{
		throw; // printed and reported by updateForSceneChanges
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		throw;
	}
	catch(MaterialExcep&)
	{
		throw;
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while processing material '" + node_name + "' (UID " + StringUtils::toString(m.uid) + "): \n" + e.what());
	}
}


bool OpenCLPTSceneBuilder::updateMaterialData(PrintOutput& print, Veltra::SceneNodeRoot& root, const std::vector<RenderObjectRef>& objects,
	OpenCLProgramStore& programs, uint32_t world_update_flags)
{
	backgroundChanged = false;
	updateFlags = world_update_flags;

	// The records' objects may have been rebuilt by the edit.
	for(size_t k = 0; k < meshObjects.size() && k < objectOfRecord.size(); ++k)
		if(meshObjects[k].worldObjectIndex < objects.size())
			objectOfRecord[k] = objects[meshObjects[k].worldObjectIndex].getPointer();

	const bool aux = settings && settings->anyAuxChannelEnabled();
	const bool lighting = settings && settings->anyLightingChannelEnabled();
	if(aux != auxChannelSwitch || lighting != lightingChannelSwitch)
	{
		auxChannelSwitch = aux;
		lightingChannelSwitch = lighting;
		return true;
	}

	// The changed nodes and every top-level node that depends on one of them.
	std::set<Veltra::SceneNode*> visit;
	for(auto it = root.changed_nodes.begin(); it != root.changed_nodes.end(); ++it)
	{
		Veltra::SceneNode* node = it->first.getPointer();
		if(!node || !(node->getDirtyFlags() & Veltra::SceneNodeDirtyFlag_Changed))
			continue;
		if(node->getNodeType() == Veltra::SceneNodeType_Material && (node->getDirtyFlags() & Veltra::SceneNodeDirtyFlag_MaskNameChanged))
			return true; // mask channels are compiled in
		visit.insert(node);
		for(auto top = root.getUIDTable().begin(); top != root.getUIDTable().end(); ++top)
		{
			Veltra::SceneNode* t = top->second.getPointer();
			if(t && t != node && t->dependsOn(node))
				visit.insert(t);
		}
	}

	const size_t num_types_before = materialTypes.size();
	for(Veltra::SceneNode* node : visit)
	{
		switch(node->getNodeType())
		{
		case Veltra::SceneNodeType_Material:
		{
			const uint32_t uid = node->getUID().value();
			Material* material = nullptr;
			for(size_t k = 0; k < objectOfRecord.size() && !material; ++k)
			{
				const RenderObject* ob = objectOfRecord[k];
				for(size_t i = 0; ob && i < ob->getNumMaterials() && !material; ++i)
					if(ob->getMaterial(i) && ob->getMaterial(i)->uid == uid)
						material = ob->getMaterialRef(i).getPointer();
			}
			if(material && updateMaterial(*material, node->name.str(), print, programs))
				return true;
			break;
		}
		case Veltra::SceneNodeType_Camera:
			if(!world || !world->camera || world->camera->transformPath.keyframes.size() < 2)
			{
				firstCameraKeyframe = 0;
				numCameraKeyframes = 0;
			}
			break;
		case Veltra::SceneNodeType_BackgroundSettings:
		{
			backgroundChanged = true;
			const EnvEmitterFlags flags = classifyEnvEmitter(world ? world->background_emitter.getPointer() : nullptr);
			const bool kind_changed = flags != envEmitterFlags;
			envEmitterFlags = flags;
			if(kind_changed)
				return true;
			break;
		}
		default:
			break;
		}
	}

	buildMaterialRefs(objects);
	for(size_t i = textureUnits.size(); i < textureParams.size(); ++i)
	{
		conPrint("Adding new texture unit.");
		const TextureSampler texture = textureParams[i]; // addTextureUnit may register more
		addTextureUnit(texture, texture.tex_coord_generator.getPointer());
	}
	if(materialTypes.size() <= num_types_before)
		return false;
	conPrint("Doing full rebuild...");
	return true;
}


bool OpenCLPTSceneBuilder::updateForSceneChanges(PrintOutput& print, Veltra::SceneNodeRoot& root, const std::vector<RenderObjectRef>& objects,
	OpenCLProgramStore& programs, uint32_t world_update_flags)
{
	try
	{
		if(world_update_flags & WORLD_UPDATE_GEOMETRY)
		{
			// The object tree, the records' transforms, the mesh trees and the emitter tables
			// are all the build's: the whole scene is built again from the world's objects, and
			// so are the programs, which have its tree depths and switches compiled in.
			programs.clear();
			Veltra::TaskManager tasks("GPU scene update");
			DontCancelCallback never;
			std::string stats;
			build(tasks, objects, never, print, stats);
			updateFlags = world_update_flags;
			backgroundChanged = false;
			return true;
		}

		bool rebuild = updateMaterialData(print, root, objects, programs, world_update_flags);

		if(world_update_flags & WORLD_UPDATE_EMITTERS)
		{
			const bool had_lights = !lightRefs.empty();
			buildEmitterTables(/*high_quality=*/false);
			if(!hqEmitterTriangleCDF.empty())
				buildEmitterTables(/*high_quality=*/true);
			if(had_lights != !lightRefs.empty())
				rebuild = true; // whether the kernels sample interior lights is compiled in
		}

		if(!rebuild)
			return false;

		programs.clear();
		buildMaterials(print, objects);
		buildMaterialRefs(objects);
		return true;
	}
	catch(Sorvel::BaseException& e)
	{
		print.print("Error while JITTing materials: " + e.what());
		const std::string text = e.messageWithPosition();
		try
		{
			FileUtils::writeEntireFile("errors.txt", text);
		}
		catch(FileUtils::FileUtilsExcep& write_error)
		{
			print.print("Could not write errors.txt: " + write_error.what());
		}
		throw Veltra::Exception(text);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		print.print("Error while JITTing materials: " + e.what());
		throw Veltra::Exception(e.what());
	}
	catch(MaterialExcep& e)
	{
		print.print("Error while JITTing materials: " + e.what());
		throw Veltra::Exception(e.what());
	}
}
