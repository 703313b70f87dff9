#pragma once

// Modal dialogs with gadgets beyond static texts: groups (columns, border, spacing), check
// boxes, number fields with limits, text fields and buttons, each enabled or disabled, with
// their values read and written by id; and cloning a material.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakehost
{

class GadgetDialog : public ModalDialog
{
public:
	enum Kind
	{
		GROUP,
		CHECKBOX,
		NUMBER,
		TEXT_FIELD,
		BUTTON,
		LABEL
	};
	struct Gadget
	{
		Kind kind;
		int32_t id;
		std::string text;
		int32_t width = 0, height = 0;
		int32_t flags = 0; // layout flags as given (alignment)
		bool enabled = true;
		bool checked = false;
		int64_t number = 0, minimum = INT64_MIN, maximum = INT64_MAX, step = 1;
		int32_t group = 0; // the id of the group it sits in (0: the dialog)
		int32_t columns = 0, border = 0, spacing = 0; // a group's
	};

	// Groups nest: gadgets added between open and close sit in the group.
	void openGroup(int32_t id, const std::string& title, int32_t columns, int32_t border, int32_t spacing);
	void closeGroup();
	void addCheckbox(int32_t id, int32_t flags, int32_t width, int32_t height, const std::string& name);
	void addNumberField(int32_t id, int32_t flags, int32_t width, int32_t height);
	void addTextField(int32_t id, int32_t flags, int32_t width, int32_t height);
	void addButton(int32_t id, int32_t flags, int32_t width, int32_t height, const std::string& name);
	void addLabel(int32_t id, int32_t flags, int32_t width, int32_t height, const std::string& name);

	// False for an unknown id. A number is kept within its limits.
	bool setBool(int32_t id, bool value);
	bool getBool(int32_t id) const;
	bool setNumber(int32_t id, int64_t value, int64_t minimum = INT64_MIN, int64_t maximum = INT64_MAX, int64_t step = 1);
	int64_t getNumber(int32_t id) const;
	bool setText(int32_t id, const std::string& text);
	std::string getText(int32_t id) const;
	bool enable(int32_t id, bool enabled);
	bool isEnabled(int32_t id) const;

	const Gadget* gadget(int32_t id) const;
	// In the order laid out.
	std::vector<Gadget> gadgets;

private:
	Gadget* find(int32_t id);
	void add(Gadget g);
	std::vector<int32_t> openGroups;
};

// A copy of the material (a plug-in's newly allocated and given the original's container; its
// shaders copied with their links) under a new marker, in no document's list; null when its
// plug-in cannot allocate it.
std::shared_ptr<Material> cloneMaterial(const Material& material);
// The host's update of a material's preview and render data (counted per material marker).
void updateMaterial(Material& material);
int materialUpdates(const Material& material);
void resetMaterialUpdates();

} // namespace fakehost
