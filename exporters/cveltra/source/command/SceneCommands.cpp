/*
 * Resolves a command id through a switch to the one object that serves that command, so repeated
 * lookups share the same object and whatever state it keeps. Callers borrow the pointer and must
 * not delete it.
 */
#include "exporters/cveltra/source/command/SceneCommands.h"

#include "exporters/cveltra/source/command/bakeMaterialCommand.h"
#include "exporters/cveltra/source/command/bakeUVWTagCommand.h"
#include "exporters/cveltra/source/command/convertMaterialsCommand.h"
#include "exporters/cveltra/source/command/createInstancesCommand.h"
#include "exporters/cveltra/source/command/freeRenderBufferCommand.h"
#include "exporters/cveltra/source/command/importMaterialCommand.h"

fakehost::CommandData* sceneCommand(int32_t id)
{
	// The first call constructs all five, whatever id it asks for, even an unknown one.
	static CreateInstancesCommand create_instances;
	static BakeUVWTagCommand bake_uvw_tag;
	static FreeRenderBufferCommand free_render_buffer;
	static BakeMaterialCommand bake_material;
	static ConvertMaterialsCommand convert_materials;
	switch(id)
	{
	case CREATE_INSTANCES_COMMAND_ID: return &create_instances;
	case BAKE_UVW_TAG_COMMAND_ID: return &bake_uvw_tag;
	case FREE_RENDER_BUFFER_COMMAND_ID: return &free_render_buffer;
	case BAKE_MATERIAL_COMMAND_ID: return &bake_material;
	// The import command has no static here; its own accessor supplies the object.
	case IMPORT_MATERIAL_COMMAND_ID: return &importMaterialCommand();
	case CONVERT_MATERIALS_COMMAND_ID: return &convert_materials;
	default: return nullptr;
	}
}
