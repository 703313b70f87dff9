/*
 * Turns host materials into scene nodes. A lookup first asks the frame's material map; on a miss
 * it converts a plug-in material directly, and any other host material through a temporary plug-in
 * material that takes over its settings. The conversion creates or reuses the nodes, enters them
 * in the map and then fills them by material type. Loops of links end at the converting flag
 * before the map entry exists, and at the map entry after that. A re-conversion starts from the
 * mapped nodes, so whatever refers to them stays valid.
 */
#include "exporters/cveltra/source/shader/MaterialConversion.h"

#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/ExternalMaterial.h"

using fakehost::Container;

namespace
{

const Container& emptyContainer()
{
	// Static because it is returned by reference and has to outlive the call.
	static const Container empty;
	return empty;
}

Veltra::SceneNodeMaterialRef asMaterialNode(const Veltra::SceneNodeRef& node)
{
	// A null node and a node of another kind both give a null reference.
	return Veltra::SceneNodeMaterialRef(dynamic_cast<Veltra::SceneNodeMaterial*>(node.getPointer()));
}

CustomVeltraMaterial* pluginObject(const fakehost::Material* material)
{
	// Accepts null, so callers can pass the result of a failed allocation straight in.
	return material && material->type == VELTRA_MATERIAL_ID ? dynamic_cast<CustomVeltraMaterial*>(material->object.get()) : nullptr;
}

// The material a link parameter names in the document, or null.
const fakehost::Material* linkedMaterial(const Container& data, int32_t id, const fakehost::Document* document)
{
	// A missing parameter, a value that is no link and a link to nothing in the document all end
	// as null.
	const fakehost::Value* v = data.find(id);
	const fakehost::Link* link = v ? std::get_if<fakehost::Link>(v) : nullptr;
	return link && document ? document->findMaterial(*link) : nullptr;
}

// The ids the takeover reads from a standard material and writes into the plug-in material.
enum StandardMaterialId : int32_t
{
	// The ids ending in SHADER are looked up with host->link; the others are read as values from
	// the host's container.
	HOST_COLOR_SHADER = 8000,
	HOST_LUMINANCE_SHADER = 8002,
	HOST_BUMP_SHADER = 8006,
	HOST_ALPHA_SHADER = 8007,
	HOST_SPECULAR_COLOR_SHADER = 8008,
	HOST_DISPLACEMENT_SHADER = 8009,
	HOST_NORMAL_SHADER = 8012,
	HOST_TRANSPARENCY_ROUGHNESS = 8020,
	HOST_REFLECTION_ROUGHNESS = 8021,
	HOST_REFRACTION = 1005,
	HOST_BUMP_STRENGTH = 1009,
	HOST_ALPHA_INVERT = 1014,
	HOST_SPECULAR_HEIGHT = 1016,
	HOST_SPECULAR_WIDTH = 1017,
	HOST_DISPLACEMENT_STRENGTH = 1025,
	HOST_ILLUMINATION_MODEL = 1134,
	HOST_DIFFUSE_MODEL = 2110,
	HOST_LUMINANCE_COLOR = 2300,
	HOST_LUMINANCE_BRIGHTNESS = 2301,
	HOST_TRANSPARENCY_COLOR = 2400,
	HOST_TRANSPARENCY_BRIGHTNESS = 2401,
	HOST_REFLECTION_BRIGHTNESS = 2501
};

} // namespace

fakehost::Vector ShaderRecord::sample(const fakehost::ChannelSample& s) const
{
	if(!shader)
		return { 0, 0, 0 };
	const fakehost::Vector v = fakehost::sampleShaderChannel(*shader, s);
	// With a = 0, b = -1 and c = 1 a component of 0.25 becomes 0.75, which inverts the shader.
	auto map = [this](double x) { return a * x * x + b * x + c; };
	return { map(v.x), map(v.y), map(v.z) };
}

// takeOverHostMaterial writes an alpha channel to 6052, 6055 and 6056 by number, so these ids and
// that code have to change together.
ScalarChannelParamIds implicitBlendIds()
{
	ScalarChannelParamIds ids;
	ids.shaderLinkId = 6052;
	ids.texExponentId = 6053;
	ids.texAId = 6054;
	ids.texBId = 6055;
	ids.texCId = 6056;
	ids.texSmoothId = 6291;
	ids.texExponentEnableId = 25026;
	ids.baseId = CHANNEL_BLEND;
	ids.valueId = 6260;
	ids.hasConstant = true;
	return ids;
}

// Types other than blend always pass. A blend needs one of its two links to resolve in the
// document; a link whose material is gone counts as no link.
bool CustomVeltraMaterial::isBlendUsable() const
{
	const Container& data = node ? node->data : emptyContainer();
	if(data.getInt(MATERIAL_TYPE_ID) != MATERIAL_BLEND)
		return true;
	const fakehost::Document* document = node ? node->document : nullptr;
	return linkedMaterial(data, MATERIAL_BLEND_A_LINK, document) || linkedMaterial(data, MATERIAL_BLEND_B_LINK, document);
}

// front and inner go in and out: a null one is created where needed, a given one is filled again.
// front is the node other materials refer to; inner is needed only when an implicit blend wraps
// the material.
void CustomVeltraMaterial::convertMaterial(Veltra::SceneNodeMaterialRef& front, Veltra::SceneNodeMaterialRef& inner, const std::string& name,
	ExportFrame* frame, const fakehost::Material* host_material)
{
	if(!frame || !frame->document)
		return;
	// Left set by convertBackgroundMaterial; cleared so that this conversion gives the full
	// material again.
	background = false;
	const Container& data = node ? node->data : emptyContainer();
	const int64_t type = data.getInt(MATERIAL_TYPE_ID);
	// Sub-material links that lead back here find this flag (see getMaterialNode).
	converting = true;
	// Clears the flag on every way out, the early return and exceptions included. If it stayed
	// set, getMaterialNode would keep refusing a material that is not in the map.
	struct Done
	{
		bool& flag;
		~Done() { flag = false; }
	} done{ converting };

	// This branch returns before the blend channel, the clay override and the mask settings are
	// looked at, so none of them affects an external material here.
	if(type == MATERIAL_EXTERNAL)
	{
		// The file's own material, as it stands; the first map entry stays.
		front = loadExternalMaterial(name, node, *frame);
		frame->materialMap.emplace(host_material, std::make_pair(Veltra::SceneNodeRef(front), Veltra::SceneNodeRef()));
		return;
	}

	const std::string implicit_name = name + "_implicitBlend";
	// A blend material already mixes two materials, so its own blend channel adds no second blend
	// around it.
	const bool implicit = type != MATERIAL_BLEND && data.getBool(channelEnableId(CHANNEL_BLEND));
	if(front.isNull())
	{
		front = new Veltra::SceneNodeMaterial();
		frame->sceneRoot->addNode(front);
	}
	if(implicit)
	{
		// The fallback for the blend's second material. It stays when there is no link, when the
		// link does not resolve, or when the linked material gives no node, as in a loop back to
		// this material.
		Veltra::SceneNodeRef second = frame->nullMaterial;
		if(const fakehost::Material* linked = linkedMaterial(data, MATERIAL_BLEND_A_LINK, frame->document))
		{
			Veltra::SceneNodeMaterialRef b = getMaterialNode(linked, *frame);
			if(b.nonNull())
				second = b;
		}
		// On a re-conversion inner may already exist; it is then reused and not added to the scene
		// root again.
		if(inner.isNull())
		{
			inner = new Veltra::SceneNodeMaterial();
			frame->sceneRoot->addNode(inner);
		}
		Reference<Veltra::BlendMaterial> blend = new Veltra::BlendMaterial();
		blend->a_mat = inner;
		blend->b_mat = second;
		blend->blend = convertDisplacementChannel(true, implicitBlendIds(), implicit_name, &data, *frame);
		blend->step_blend = data.getBool(MATERIAL_STEP_BLEND);
		front->material = blend;
		front->setName(Veltra::String(implicit_name));
	}
	// The material itself goes to inner when it is wrapped: a material "Wall" gives a front node
	// "Wall_implicitBlend" and an inner node "Wall".
	Veltra::SceneNodeMaterialRef target = implicit ? inner : front;
	target->setName(Veltra::String(name));
	// Entered before the converters run: a sub-material that links back here from now on gets the
	// front node, although its material may not be filled in yet. Unlike the external branch, this
	// replaces an earlier entry.
	frame->materialMap[host_material] = { Veltra::SceneNodeRef(front), Veltra::SceneNodeRef(inner) };

	Veltra::MaterialRef converted;
	// Separates a type without a converter, which leaves the node's material as it was, from a
	// converter that returned null, which is still assigned.
	bool has_converter = true;
	// Only the material's own part is replaced. A blend keeps its converter, and an implicit blend
	// built above stays around the clay material.
	if(frame->clayRender && !data.getBool(MATERIAL_OWN_LOOK_IN_CLAY) && type != MATERIAL_BLEND)
		converted = convertClayOverride(name, node, *frame);
	else
		switch(type)
		{
		case MATERIAL_DIFFUSE: converted = convertDiffuse(name, node, *frame); break;
		case MATERIAL_OREN_NAYAR: converted = convertOrenNayar(name, node, *frame); break;
		case MATERIAL_DIFFUSE_TRANSMITTER: converted = convertDiffuseTransmitter(name, node, *frame); break;
		case MATERIAL_SPECULAR: converted = convertSpecular(name, node, *frame); break;
		case MATERIAL_BLEND: converted = convertBlend(name, node, *frame); break;
		case MATERIAL_GLOSSY_TRANSPARENT: converted = convertGlossyTransparent(name, node, *frame); break;
		case MATERIAL_NULL: converted = convertNull(name, node, *frame); break;
		case MATERIAL_COATING: converted = convertCoating(name, node, *frame); break;
		case MATERIAL_DOUBLE_SIDED_THIN: converted = convertDoubleSidedThin(name, node, *frame); break;
		case MATERIAL_PHONG: converted = convertPhong(name, node, *frame); break;
		case MATERIAL_FAST_SSS: converted = convertFastSSS(name, node, *frame); break;
		default: has_converter = false; break;
		}
	if(has_converter)
		target->material = converted;

	// With an implicit blend these settings land on the wrapper, not on the inner material. A new
	// node of a type without a converter has no material to set them on.
	if(front->material.nonNull())
	{
		front->material->shadow_catcher = data.getBool(MATERIAL_SHADOW_CATCHER);
		front->material->mask_name = Veltra::String(data.getString(MATERIAL_MASK_NAME));
	}
}

// Converts again into the nodes the map already holds, so that references to them see the new
// material. Without a usable map entry the conversion creates nodes as for a first time.
void CustomVeltraMaterial::reconvertMaterial(ExportFrame* frame, const fakehost::Material* host_material)
{
	updating = true;
	Veltra::SceneNodeMaterialRef front, inner;
	if(frame)
	{
		const auto it = frame->materialMap.find(host_material);
		if(it != frame->materialMap.end() && it->second.first.nonNull())
		{
			// inner is null if the material had no implicit blend before. If its blend channel has
			// been turned on since, the conversion adds an inner node while front keeps its
			// identity.
			front = asMaterialNode(it->second.first);
			inner = asMaterialNode(it->second.second);
		}
	}
	convertMaterial(front, inner, host_material ? host_material->name : std::string(), frame, host_material);
	// Either node can be null: without a frame the conversion returns early, and inner exists only
	// after an implicit blend.
	if(front.nonNull())
		front->setDirtyFlags(1);
	if(inner.nonNull())
		inner->setDirtyFlags(1);
	updating = false;
}

Veltra::MaterialRef CustomVeltraMaterial::convertBackgroundMaterial(const std::string& name, ExportFrame* frame)
{
	if(!frame || !frame->document)
		return Veltra::MaterialRef();
	// Stays set after the return; the next convertMaterial clears it. The diffuse converter is
	// used whatever the material's type is, and the result is not entered in the material map.
	background = true;
	Veltra::MaterialRef m = convertDiffuse(name, node, *frame);
	if(m.nonNull())
		m->name = Veltra::String(name);
	return m;
}

// Returns false before writing anything if an input is missing. Otherwise the name is taken, and
// for a standard material the type is chosen first, because the shaders copied further down and
// the channel toggles depend on it.
bool CustomVeltraMaterial::takeOverHostMaterial(const fakehost::Material* host)
{
	if(!host || !node || !host->document)
		return false;
	Container& p = node->data;
	const Container& h = host->data;
	node->name = host->name;
	if(host->type != fakehost::MATERIAL_STANDARD)
		return true;

	auto on = [host](int32_t channel) { return fakehost::getChannelState(*host, channel); };
	// A missing value, or one that is not a vector, reads as black.
	auto vector = [&h](int32_t id) {
		const fakehost::Value* v = h.find(id);
		const fakehost::Vector* vec = v ? std::get_if<fakehost::Vector>(v) : nullptr;
		return vec ? *vec : fakehost::Vector{ 0, 0, 0 };
	};
	auto exponent = [&p](double e) {
		p.set(6040, e);
		p.set(6203, e);
		p.set(6204, 15.0);
	};
	// Transparency wins over reflection and specular, and on this path the host's colour is not
	// taken over.
	if(on(fakehost::STANDARD_CHANNEL_TRANSPARENCY))
	{
		const double roughness = h.getReal(HOST_TRANSPARENCY_ROUGHNESS);
		if(roughness > 0)
		{
			p.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_GLOSSY_TRANSPARENT);
			// A roughness of 0.1 gives 5025 - 500 = 4525, and a roughness of 1 gives 25.
			exponent(5025 - roughness * 100 * 50);
		}
		else
			p.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR);
		p.set(6046, h.getReal(HOST_REFRACTION));
		p.set(6210, (int64_t)SPECTRUM_RGB);
		p.set(6129, vector(HOST_TRANSPARENCY_COLOR));
		// A missing brightness counts as 1 and gives 10; 0.5 gives 5.
		p.set(6216, h.getReal(HOST_TRANSPARENCY_BRIGHTNESS, 1) * 10);
	}
	else
	{
		// Reflection is asked before specular, so with both channels on the specular width and
		// height are ignored.
		if(on(fakehost::STANDARD_CHANNEL_REFLECTION))
		{
			p.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_PHONG);
			const double brightness = h.getReal(HOST_REFLECTION_BRIGHTNESS);
			// A brightness of 0.5 gives 0.25 * 10 + 1 = 3.5; no brightness leaves 1.
			p.set(6038, brightness * brightness * 10 + 1);
			const double roughness = h.getReal(HOST_REFLECTION_ROUGHNESS);
			// Zero roughness does not go through the formula, which would stop at 5025, but takes
			// 100000.
			exponent(roughness > 0 ? 5025 - roughness * 100 * 50 : 100000);
		}
		else if(on(fakehost::STANDARD_CHANNEL_SPECULAR))
		{
			p.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_PHONG);
			// A width of 0.5 gives 50 / 142 + 1, about 1.352.
			p.set(6038, h.getReal(HOST_SPECULAR_WIDTH) * 100 / 142 + 1);
			const double height = h.getReal(HOST_SPECULAR_HEIGHT) * 100;
			// The height is squared as a percentage: 0.2 becomes 20, and 400 * 0.025 gives 10.
			exponent(height * height * 0.025);
		}
		else
			p.set(MATERIAL_TYPE_ID,
				(int64_t)(h.getInt(HOST_ILLUMINATION_MODEL) == 2 || h.getInt(HOST_DIFFUSE_MODEL) == 1 ? MATERIAL_OREN_NAYAR : MATERIAL_DIFFUSE));
		p.set(6114, vector(fakehost::STANDARD_COLOR));
		p.set(6081, h.getReal(fakehost::STANDARD_COLOR_BRIGHTNESS));
	}

	// A clone of the shader in the host material's link, inserted here and linked as id.
	auto copy = [&](int32_t link, int32_t id) {
		// Without a shader in the host the parameter keeps its value. The clone leaves the host's
		// shader with its own material, and the link is made from what insertShader returns, so
		// insertion comes first.
		const fakehost::Shader* shader = host->link(link);
		if(!shader)
			return;
		p.set(id, fakehost::linkTo(node->insertShader(shader->clone())));
	};
	// Read back rather than remembered, since every branch above has written it.
	const int64_t t = p.getInt(MATERIAL_TYPE_ID);
	if(t == MATERIAL_DIFFUSE || t == MATERIAL_OREN_NAYAR || t == MATERIAL_PHONG)
		copy(HOST_COLOR_SHADER, 6118);
	// Luminance needs no shader, because its colour and brightness are enough; bump, normal and
	// displacement below are switched on only if their shader is there.
	if(on(fakehost::STANDARD_CHANNEL_LUMINANCE))
	{
		p.setBool(6007, true);
		p.set(6057, (int64_t)SPECTRUM_RGB);
		p.set(6060, vector(HOST_LUMINANCE_COLOR));
		p.set(6089, h.getReal(HOST_LUMINANCE_BRIGHTNESS));
		copy(HOST_LUMINANCE_SHADER, 6064);
	}
	if(on(fakehost::STANDARD_CHANNEL_BUMP) && host->link(HOST_BUMP_SHADER))
	{
		p.setBool(6005, true);
		// A strength of 50 becomes 0.5; the displacement strength is scaled in the same way.
		p.set(6072, h.getReal(HOST_BUMP_STRENGTH) * 0.01);
		copy(HOST_BUMP_SHADER, 6069);
	}
	if(on(fakehost::STANDARD_CHANNEL_NORMAL) && host->link(HOST_NORMAL_SHADER))
	{
		p.setBool(6292, true);
		copy(HOST_NORMAL_SHADER, 6294);
	}
	if(on(fakehost::STANDARD_CHANNEL_DISPLACEMENT) && host->link(HOST_DISPLACEMENT_SHADER))
	{
		p.setBool(6006, true);
		p.set(6077, h.getReal(HOST_DISPLACEMENT_STRENGTH) * 0.01);
		copy(HOST_DISPLACEMENT_SHADER, 6074);
	}
	if((t == MATERIAL_PHONG || t == MATERIAL_GLOSSY_TRANSPARENT) && on(fakehost::STANDARD_CHANNEL_SPECULAR_COLOR))
		copy(HOST_SPECULAR_COLOR_SHADER, 6200);
	// The transparent types do not take the host's alpha.
	if(t != MATERIAL_SPECULAR && t != MATERIAL_GLOSSY_TRANSPARENT && on(fakehost::STANDARD_CHANNEL_ALPHA) && host->link(HOST_ALPHA_SHADER))
	{
		p.setBool(6002, true);
		if(!h.getBool(HOST_ALPHA_INVERT))
		{
			// The alpha becomes one minus its value.
			p.set(6055, (int64_t)-1);
			// 6055 and 6056 are the b and c of the blend channel: with a at zero, an alpha of 0.25
			// becomes -0.25 + 1 = 0.75. An alpha the host already inverts skips this and keeps the
			// b and c it finds.
			p.set(6056, (int64_t)1);
		}
		copy(HOST_ALPHA_SHADER, 6052);
	}
	// Called after the type is written, since the toggles follow it.
	setChannelTogglesForType(p);
	return true;
}

Veltra::SceneNodeMaterialRef getMaterialNode(const fakehost::Material* material, ExportFrame& frame)
{
	if(!material || !frame.document)
		return Veltra::SceneNodeMaterialRef();
	const auto it = frame.materialMap.find(material);
	// An entry whose first node is null counts as a miss, and the material is converted again.
	if(it != frame.materialMap.end() && it->second.first.nonNull())
		return asMaterialNode(it->second.first);
	const std::string name = material->name;
	Veltra::SceneNodeMaterialRef front, inner;
	if(material->type == VELTRA_MATERIAL_ID)
	{
		CustomVeltraMaterial* object = pluginObject(material);
		// A loop of implicit-blend links asks for a material whose conversion has not reached
		// the map yet: it gives no node.
		if(!object || object->converting)
			return Veltra::SceneNodeMaterialRef();
		object->convertMaterial(front, inner, name, &frame, material);
		return front;
	}
	std::shared_ptr<fakehost::Material> temporary = fakehost::allocMaterial(VELTRA_MATERIAL_ID, name, frame.document);
	CustomVeltraMaterial* object = pluginObject(temporary.get());
	// Covers a failed allocation as well. Nothing is in the document yet, so there is nothing to
	// remove.
	if(!object)
		return Veltra::SceneNodeMaterialRef();
	fakehost::insertMaterial(*frame.document, temporary);
	// Out of the document on every way out, exceptions of the conversion included; the
	// temporary goes with the last reference. Its medium stays in the scene, but not in the
	// frame's medium map, where a later temporary at the same address would find it.
	struct Remove
	{
		// The guard is declared after the temporary and so destroyed before it: the pointer is
		// still valid when the destructor runs.
		ExportFrame& frame;
		const fakehost::Material* material;
		~Remove()
		{
			frame.mediumMap.erase(material);
			fakehost::removeMaterial(*frame.document, material);
		}
	} remove{ frame, temporary.get() };
	// The result is not needed: a host material that is not standard hands over only its name, and
	// the temporary's initial settings are converted.
	object->takeOverHostMaterial(material);
	// The host material is the map key, not the temporary. The next lookup then finds the node,
	// and no entry is left under the address of a material that is gone.
	object->convertMaterial(front, inner, name, &frame, material);
	return front;
}

Veltra::MaterialRef getBackgroundMaterialNode(const fakehost::Material* material, ExportFrame& frame)
{
	if(!material || !frame.document)
		return Veltra::MaterialRef();
	CustomVeltraMaterial* object = pluginObject(material);
	return object ? object->convertBackgroundMaterial("background_material", &frame) : Veltra::MaterialRef();
}
