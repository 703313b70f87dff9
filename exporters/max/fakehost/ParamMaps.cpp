/*
 * Builds the control model of a rollout from a parameter block's definitions and copies the
 * block's values into it. The constructor takes the dialog's registered texts first, then the
 * controls of the parameters on its map, and ends with Invalidate, which runs show over them.
 * Values flow one way here, from block to control, so a changed parameter is seen after the next
 * Invalidate. Maps made for the command panel also sit in a shared list until DestroyCPParamMap2
 * unlists and frees them.
 */
#include "exporters/max/fakehost/ParamMaps.h"

#include <algorithm>

namespace MaxSDK
{

namespace
{

std::vector<IParamMap2*>& rollouts()
{
	static std::vector<IParamMap2*> list;
	return list;
}

} // namespace

namespace
{

std::map<int, std::vector<std::pair<int, std::string>>>& dialogTexts()
{
	static std::map<int, std::vector<std::pair<int, std::string>>> table;
	return table;
}

} // namespace

void RegisterDialogTexts(int dialog_id, const std::vector<std::pair<int, std::string>>& texts)
{
	// Registering a dialog id again replaces its texts; rollouts already made keep the copies they
	// took.
	dialogTexts()[dialog_id] = texts;
}

IParamMap2::IParamMap2(IParamBlock2* pb, int map_id, int dialog_id, const std::string& title_)
:	pblock(pb), mapID(map_id), dialogID(dialog_id), title(title_)
{
	const auto texts = dialogTexts().find(dialog_id);
	if(texts != dialogTexts().end())
		for(const auto& [id, text] : texts->second)
		{
			UIControl& c = addControl(id, 0);
			c.label = text;
			c.text = text;
		}
	if(!pblock || !pblock->GetDesc())
		return;
	for(const ParamDef& def : pblock->GetDesc()->params)
	{
		if(def.ui_control == 0 || def.ui_map != map_id)
			continue;
		std::vector<int> ids;
		switch(def.ui_control)
		{
		// Skips the edit type: arguments {type, 1001, 1002} give ids 1001 and 1002, and min keeps
		// an empty list from being stepped past its end.
		case TYPE_SPINNER:
		case TYPE_SLIDER:
			// The edit type first, then the edit box and the spinner.
			ids.assign(def.ui_args.begin() + std::min<size_t>(1, def.ui_args.size()), def.ui_args.end());
			break;
		case TYPE_INT_COMBOBOX:
		case TYPE_INTLISTBOX:
			if(!def.ui_args.empty())
				ids.push_back(def.ui_args[0]);
			break;
		default:
			ids = def.ui_args;
		}
		ClassDesc2* cd = pblock->GetDesc()->cd;
		const std::string label = cd && def.local_name ? std::string(cd->GetRsrcString(def.local_name)) : std::string();
		for(const int id : ids)
		{
			UIControl c;
			c.id = id;
			c.type = def.ui_control;
			c.param = def.id;
			c.label = label;
			// Replaces the whole entry, so a parameter's control wins over a static text with the
			// same id.
			byId[id] = c;
		}
	}
	Invalidate();
}

void IParamMap2::show(UIControl& c)
{
	const ParamDef* def = pblock->GetDesc()->GetParamDef(c.param);
	if(!def)
		return;
	switch(c.type)
	{
	case TYPE_SPINNER:
	case TYPE_SLIDER:
		c.value = baseType(def->type) == TYPE_FLOAT ? pblock->GetFloat(c.param) : (float)pblock->GetInt(c.param);
		c.text = std::to_string(c.value);
		break;
	case TYPE_SINGLECHEKBOX:
	case TYPE_CHECKBUTTON:
		c.checked = pblock->GetInt(c.param) != 0;
		// Enable changes fields of entries and adds none, so it can run inside Invalidate's loop
		// over the same map.
		for(const ParamID id : def->enable_ctrls)
			Enable(id, c.checked);
		break;
	case TYPE_INT_COMBOBOX:
	case TYPE_INTLISTBOX:
		c.selection = pblock->GetInt(c.param);
		// The selection keeps the block's value even when no item matches it; the text stays empty
		// until SetItems brings the items and shows again.
		c.text = c.selection >= 0 && c.selection < (int)c.items.size() ? c.items[c.selection] : std::string();
		break;
	case TYPE_RADIO:
	{
		const std::vector<int>& ids = def->ui_args;
		const auto at = std::find(ids.begin(), ids.end(), c.id);
		// The value is the button's place in ui_args: with ids {11, 12, 13} and value 1, button 12
		// is checked.
		c.checked = at != ids.end() && (int)(at - ids.begin()) == pblock->GetInt(c.param);
		break;
	}
	case TYPE_TEXMAPBUTTON:
	case TYPE_MTLBUTTON:
	{
		MtlBase* m = dynamic_cast<MtlBase*>(pblock->GetReferenceTarget(c.param));
		c.text = m ? m->GetName().ToUTF8() : std::string("None");
		break;
	}
	default:
		break;
	}
}

void IParamMap2::Invalidate(ParamID id)
{
	if(!pblock)
		return;
	for(auto& entry : byId)
		if(id < 0 || entry.second.param == id)
			show(entry.second);
}

void IParamMap2::Enable(ParamID id, BOOL on)
{
	for(auto& entry : byId)
		if(entry.second.param == id)
			entry.second.enabled = on != 0;
}

void IParamMap2::SetItems(ParamID id, const std::vector<std::string>& items)
{
	for(auto& entry : byId)
		if(entry.second.param == id)
		{
			entry.second.items = items;
			show(entry.second);
		}
}

UIControl& IParamMap2::addControl(int id, int type)
{
	// An id already present keeps its text and states but takes the new type.
	UIControl& c = byId[id];
	c.id = id;
	c.type = type;
	return c;
}

UIControl* IParamMap2::control(int id)
{
	const auto it = byId.find(id);
	return it == byId.end() ? nullptr : &it->second;
}


IParamMap2* CreateCPParamMap2(int map_id, IParamBlock2* pb, Interface*, HINSTANCE, int dialog_id, const MCHAR* title, DWORD, int category)
{
	IParamMap2* map = new IParamMap2(pb, map_id, dialog_id, title ? title : "");
	map->SetCategory(category);
	rollouts().push_back(map);
	return map;
}

void DestroyCPParamMap2(IParamMap2* map)
{
	auto& list = rollouts();
	list.erase(std::remove(list.begin(), list.end(), map), list.end());
	delete map;
}

const std::vector<IParamMap2*>& commandPanelRollouts()
{
	return rollouts();
}

} // namespace MaxSDK
