/*
 * Keeps the material editor's rollouts, their dialog procedures and the per-material simple
 * interfaces in process-wide tables, without real windows. Creating a rollout lists it and
 * initialises its procedure, messages are then routed to that procedure by map, and destroying the
 * rollout removes it from both tables. MaterialEditor holds one parameter dialog at a time and
 * reuses it between materials of the same class.
 */
#include "exporters/max/fakehost/MaterialEditor.h"

#include <algorithm>
#include <cctype>

namespace MaxSDK
{

namespace
{

std::vector<IParamMap2*>& rollouts()
{
	static std::vector<IParamMap2*> list;
	return list;
}

std::map<IParamMap2*, ParamMap2UserDlgProc*>& procs()
{
	static std::map<IParamMap2*, ParamMap2UserDlgProc*> table;
	return table;
}

std::map<MtlBase*, ISimpleMaterial>& simpleMaterials()
{
	static std::map<MtlBase*, ISimpleMaterial> table;
	return table;
}

} // namespace

IParamMap2* CreateMParamMap2(int map_id, IParamBlock2* pb, IMtlParams*, HINSTANCE, HWND, void*, void*, int dialog_id, const MCHAR* title, DWORD,
	ParamMap2UserDlgProc* proc, HWND, int category)
{
	IParamMap2* map = new IParamMap2(pb, map_id, dialog_id, title ? title : "");
	map->SetCategory(category);
	rollouts().push_back(map);
	if(proc)
	{
		// Registered before WM_INITDIALOG goes out, so a procedure that sends its own rollout a
		// message while initialising is already found.
		procs()[map] = proc;
		proc->DlgProc(0, map, nullptr, WM_INITDIALOG, 0, 0);
	}
	return map;
}

void installRolloutProc(IParamMap2* map, ParamMap2UserDlgProc* proc)
{
	if(!map)
		return;
	if(const auto it = procs().find(map); it != procs().end())
	{
		// Installing the procedure already in place does nothing: it is neither deleted nor
		// initialised a second time.
		if(it->second == proc)
			return;
		// The table owns its procedures, so the replaced one is released here; a null proc just
		// removes it.
		it->second->DeleteThis();
		procs().erase(it);
	}
	if(!proc)
		return;
	procs()[map] = proc;
	proc->DlgProc(0, map, nullptr, WM_INITDIALOG, 0, 0);
}

void DestroyMParamMap2(IParamMap2* map)
{
	if(!map)
		return;
	// Both tables are keyed by the map's address, so its entries go before the map is deleted.
	auto& list = rollouts();
	list.erase(std::remove(list.begin(), list.end(), map), list.end());
	if(const auto it = procs().find(map); it != procs().end())
	{
		it->second->DeleteThis();
		procs().erase(it);
	}
	delete map;
}

const std::vector<IParamMap2*>& materialEditorRollouts() { return rollouts(); }

INT_PTR sendRolloutMessage(IParamMap2* map, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const auto it = procs().find(map);
	// A rollout without a procedure answers FALSE, as for an unhandled message.
	return it == procs().end() ? FALSE : it->second->DlgProc(0, map, nullptr, msg, wParam, lParam);
}

int findComboItem(const UIControl& combo, const std::string& text)
{
	// Taking unsigned char keeps characters above 127 from reaching tolower as negative values.
	const auto lower = [](unsigned char c) { return (char)std::tolower(c); };
	for(size_t i = 0; i < combo.items.size(); ++i)
	{
		const std::string& item = combo.items[i];
		// A prefix match ignoring case, the first item winning: "sta" finds "Standard", and an
		// empty text matches the first item.
		if(item.size() >= text.size() && std::equal(text.begin(), text.end(), item.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
			return (int)i;
	}
	return -1;
}

MaterialEditor::~MaterialEditor() { close(); }

void MaterialEditor::show(Mtl* material)
{
	// A material of the same class keeps the open dialog and is only swapped in.
	if(dialog && material && dialog->ClassID() == material->ClassID())
	{
		dialog->SetThing(material);
		shown = material;
		return;
	}
	// Closing also clears shown, so the new material is stored after it.
	close();
	shown = material;
	dialog = material ? material->CreateParamDlg(nullptr, this) : nullptr;
}

void MaterialEditor::close()
{
	if(dialog)
		dialog->DeleteThis();
	dialog = nullptr;
	shown = nullptr;
}

// The entry is made on first request, and later insertions do not move it, so the returned pointer
// stays good.
ISimpleMaterial* simpleMaterialOf(MtlBase* m) { return m ? &simpleMaterials()[m] : nullptr; }

TexHandle* DisplayTextureHelper::MakeHandle(Texmap* map, TimeValue t, Interval& valid)
{
	if(!map)
		return nullptr;
	// The map reports into a fresh interval, which then narrows the caller's instead of replacing
	// it.
	Interval map_valid = FOREVER;
	map->Update(t, map_valid);
	valid &= map_valid;
	// The helper keeps only a count of handles, not the handle itself.
	TexHandle* handle = new TexHandle();
	handle->source = map;
	handle->time = t;
	++handlesMade;
	return handle;
}

} // namespace MaxSDK
