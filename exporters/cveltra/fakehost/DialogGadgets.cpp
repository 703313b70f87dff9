/*
 * Holds a dialog's gadgets in one flat list, counts material updates and clones materials. The add
 * calls append to the list in layout order, a stack of open groups gives each gadget its parent,
 * and the setters and getters look gadgets up by id. Update counts are shared by the whole program
 * and keyed by material marker, so a clone, which gets its own marker, is counted apart from its
 * original.
 */
#include "exporters/cveltra/fakehost/DialogGadgets.h"

#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/fakehost/Material.h"

#include <algorithm>
#include <functional>

namespace fakehost
{

void GadgetDialog::add(Gadget g)
{
	g.group = openGroups.empty() ? 0 : openGroups.back();
	gadgets.push_back(std::move(g));
}

void GadgetDialog::openGroup(int32_t id, const std::string& title, int32_t columns, int32_t border, int32_t spacing)
{
	Gadget g{ GROUP, id, title };
	g.columns = columns;
	g.border = border;
	g.spacing = spacing;
	// The group is added before its id is pushed, so it records the enclosing group as its parent
	// and not itself.
	add(g);
	openGroups.push_back(id);
}

void GadgetDialog::closeGroup()
{
	if(!openGroups.empty())
		openGroups.pop_back();
}

void GadgetDialog::addCheckbox(int32_t id, int32_t flags, int32_t width, int32_t height, const std::string& name)
{
	add(Gadget{ CHECKBOX, id, name, width, height, flags });
}

void GadgetDialog::addNumberField(int32_t id, int32_t flags, int32_t width, int32_t height)
{
	add(Gadget{ NUMBER, id, "", width, height, flags });
}

void GadgetDialog::addTextField(int32_t id, int32_t flags, int32_t width, int32_t height)
{
	add(Gadget{ TEXT_FIELD, id, "", width, height, flags });
}

void GadgetDialog::addButton(int32_t id, int32_t flags, int32_t width, int32_t height, const std::string& name)
{
	add(Gadget{ BUTTON, id, name, width, height, flags });
}

void GadgetDialog::addLabel(int32_t id, int32_t flags, int32_t width, int32_t height, const std::string& name)
{
	add(Gadget{ LABEL, id, name, width, height, flags });
}

GadgetDialog::Gadget* GadgetDialog::find(int32_t id)
{
	for(Gadget& g : gadgets)
		if(g.id == id && g.kind != GROUP)
			return &g;
	return nullptr;
}

const GadgetDialog::Gadget* GadgetDialog::gadget(int32_t id) const
{
	return const_cast<GadgetDialog*>(this)->find(id);
}

bool GadgetDialog::setBool(int32_t id, bool value)
{
	Gadget* g = find(id);
	if(!g)
		return false;
	g->checked = value;
	return true;
}

bool GadgetDialog::getBool(int32_t id) const
{
	const Gadget* g = gadget(id);
	return g && g->checked;
}

bool GadgetDialog::setNumber(int32_t id, int64_t value, int64_t minimum, int64_t maximum, int64_t step)
{
	Gadget* g = find(id);
	if(!g)
		return false;
	// Limits and step are replaced on every call, so leaving them out resets them to the full
	// range and a step of 1.
	g->minimum = minimum;
	g->maximum = maximum;
	g->step = step;
	// std::clamp needs its bounds in order, so an upper limit below the lower one is raised to it:
	// limits 5 and 2 turn a value of 9 into 5. The step does not round the value.
	g->number = std::clamp(value, minimum, std::max(minimum, maximum));
	return true;
}

int64_t GadgetDialog::getNumber(int32_t id) const
{
	const Gadget* g = gadget(id);
	return g ? g->number : 0;
}

bool GadgetDialog::setText(int32_t id, const std::string& text)
{
	Gadget* g = find(id);
	if(!g)
		return false;
	g->text = text;
	return true;
}

std::string GadgetDialog::getText(int32_t id) const
{
	const Gadget* g = gadget(id);
	return g ? g->text : std::string();
}

bool GadgetDialog::enable(int32_t id, bool enabled)
{
	Gadget* g = find(id);
	if(!g)
		return false;
	g->enabled = enabled;
	return true;
}

bool GadgetDialog::isEnabled(int32_t id) const
{
	const Gadget* g = gadget(id);
	return g && g->enabled;
}

namespace
{
std::map<uint64_t, int> material_updates;
} // namespace

void updateMaterial(Material& material)
{
	++material_updates[material.marker];
}

int materialUpdates(const Material& material)
{
	auto it = material_updates.find(material.marker);
	return it == material_updates.end() ? 0 : it->second;
}

void resetMaterialUpdates()
{
	material_updates.clear();
}

std::shared_ptr<Material> cloneMaterial(const Material& material)
{
	std::shared_ptr<Material> copy;
	// A standard material is built directly and takes the next marker here; other types go through
	// their plug-in's allocation, which can fail.
	if(material.type == MATERIAL_STANDARD)
	{
		copy = std::make_shared<Material>();
		copy->type = MATERIAL_STANDARD;
		copy->name = material.name;
		copy->marker = state().nextMarker++;
	}
	else
		copy = allocMaterial(material.type, material.name, material.document);
	if(!copy)
		return nullptr;
	copy->data = material.data;
	copy->bits = material.bits;
	// The shaders, with each link naming the copy of the shader it named.
	std::map<const Shader*, Shader*> copies;
	// Walks an original shader and its clone side by side, matching children by position, and
	// notes which copy stands for which original. It is a std::function because it calls itself.
	std::function<void(const Shader&, Shader&)> pair = [&](const Shader& from, Shader& to) {
		copies[&from] = &to;
		for(size_t i = 0; i < from.children.size() && i < to.children.size(); ++i)
			pair(*from.children[i], *to.children[i]);
	};
	// Whatever shaders the allocation made are dropped, so only clones of the original's remain.
	copy->shaders.clear();
	for(const std::shared_ptr<Shader>& s : material.shaders)
		pair(*s, *copy->insertShader(s->clone()));
	copy->links.clear();
	// This must follow the shader copying, which fills the map. A link to a shader outside the
	// material's own tree is left out, so the copy never points into the original.
	for(const auto& [id, shader] : material.links)
	{
		auto it = copies.find(shader);
		if(it != copies.end())
			copy->links[id] = it->second;
	}
	return copy;
}

} // namespace fakehost
