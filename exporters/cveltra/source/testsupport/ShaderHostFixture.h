#pragma once

// A host with the plug-in's material and shader plug-ins registered, as the plug-in start leaves
// it, and one plug-in material in a document to hold shaders.

#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/VSLshaders.h"
#include "exporters/cveltra/source/shader/vslshader.h"

#include <gtest/gtest.h>

#include <string>

class ShaderHostTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::state().strings[VELTRA_MATERIAL_NAME_STRING] = "Veltra Material";
		ASSERT_TRUE(registerVeltraMaterial());
		for(int32_t id : { VSL_NOISE_SHADER_ID, VSL_BLEND_SHADER_ID, VSL_GRADIENT_SHADER_ID, VSL_NORMAL_SHADER_ID, VELTRA_VSL_SHADER_ID })
		{
			fakehost::Registration r;
			r.kind = fakehost::KIND_SHADER;
			r.id = id;
			r.name = "shader " + std::to_string(id);
			r.allocShader = shaderPluginAllocator(id);
			ASSERT_TRUE(fakehost::registerPlugin(r));
		}
		material = document.createMaterial(VELTRA_MATERIAL_ID, "Mat");
		ASSERT_TRUE(material);
	}

	// A new plug-in shader in the material's list (linked under link_id when given).
	fakehost::Shader* addShader(int32_t type, int32_t link_id = 0)
	{
		fakehost::Shader* s = material->insertShader(fakehost::createPluginShader(type));
		if(link_id != 0)
			material->links[link_id] = s;
		return s;
	}
	// A new plug-in material of the type in the document, with the type's channel toggles.
	fakehost::Material* makeMaterial(const std::string& name, int32_t type)
	{
		fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID, name);
		m->data.set(MATERIAL_TYPE_ID, (int64_t)type);
		setChannelTogglesForType(m->data);
		return m;
	}
	// Links the material into another's setting.
	static void linkMaterial(fakehost::Material* from, int32_t id, const fakehost::Material* to) { from->data.set(id, fakehost::Link{ to->marker }); }
	// A new plug-in shader below another.
	static fakehost::Shader* addUnder(fakehost::Shader* parent, int32_t type) { return parent->insertUnder(fakehost::createPluginShader(type)); }
	// The channel shader's expression for the channel kind.
	static std::string expression(fakehost::Shader* s, int32_t kind) { return dynamic_cast<VSLChannelShader&>(*s->object).emitVSLExpression(kind); }

	fakehost::Document document;
	fakehost::Material* material = nullptr;
};
