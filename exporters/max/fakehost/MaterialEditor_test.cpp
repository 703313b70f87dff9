// The stand-in material editor: a material's dialog opened, switched to another material of its
// class, replaced for a material of another class; rollouts with their dialog procedures; the
// combo box's own search.

#include "exporters/max/fakehost/MaterialEditor.h"

#include <gtest/gtest.h>

using namespace MaxSDK;

namespace
{

class Dialog;

// A material whose dialog records what the editor asks of it.
class EditedMtl : public Mtl
{
public:
	explicit EditedMtl(Class_ID id) : id(id) {}
	Class_ID ClassID() override { return id; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
	ParamDlg* CreateParamDlg(HWND, IMtlParams*) override;

	Class_ID id;
	int dialogsMade = 0;
};

class Dialog : public ParamDlg
{
public:
	explicit Dialog(EditedMtl* m) : thing(m) {}
	Class_ID ClassID() override { return thing->ClassID(); }
	void SetThing(ReferenceTarget* m) override
	{
		thing = static_cast<EditedMtl*>(m);
		++switches;
	}
	ReferenceTarget* GetThing() override { return thing; }
	void SetTime(TimeValue) override {}
	void ReloadDialog() override {}
	void DeleteThis() override
	{
		++deleted();
		delete this;
	}
	void ActivateDlg(BOOL) override {}
	static int& deleted()
	{
		static int n = 0;
		return n;
	}

	EditedMtl* thing;
	int switches = 0;
};

ParamDlg* EditedMtl::CreateParamDlg(HWND, IMtlParams*)
{
	++dialogsMade;
	return new Dialog(this);
}

class CountingProc : public ParamMap2UserDlgProc
{
public:
	explicit CountingProc(int& deleted) : deleted(deleted) {}
	INT_PTR DlgProc(TimeValue, IParamMap2*, HWND, UINT msg, WPARAM wParam, LPARAM) override
	{
		messages.push_back({ msg, (unsigned)wParam });
		return TRUE;
	}
	void DeleteThis() override
	{
		++deleted;
		delete this;
	}
	std::vector<std::pair<UINT, unsigned>> messages;
	int& deleted;
};

} // namespace

TEST(MaterialEditor, OpensSwitchesAndReplacesDialogs)
{
	EditedMtl a(Class_ID(1, 2)), b(Class_ID(1, 2)), other(Class_ID(3, 4));
	Dialog::deleted() = 0;
	MaterialEditor editor;
	editor.show(&a);
	ASSERT_NE(editor.dialog, nullptr);
	EXPECT_EQ(a.dialogsMade, 1);
	Dialog* first = static_cast<Dialog*>(editor.dialog);
	editor.show(&b); // same class: the dialog follows
	EXPECT_EQ(editor.dialog, first);
	EXPECT_EQ(first->thing, &b);
	EXPECT_EQ(first->switches, 1);
	EXPECT_EQ(b.dialogsMade, 0);
	editor.show(&other); // another class: a dialog of its own
	EXPECT_EQ(Dialog::deleted(), 1);
	EXPECT_EQ(other.dialogsMade, 1);
	editor.close();
	EXPECT_EQ(Dialog::deleted(), 2);
	EXPECT_EQ(editor.dialog, nullptr);
}

TEST(MaterialEditor, RolloutsKeepTheirProceduresUntilDestroyed)
{
	int deleted = 0;
	auto* proc = new CountingProc(deleted);
	IParamMap2* with = CreateMParamMap2(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 158, "Phong", 0, proc, nullptr, ROLLUP_CAT_STANDARD);
	IParamMap2* without = CreateMParamMap2(4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 155, "Emission", 0, nullptr, nullptr, ROLLUP_CAT_STANDARD);
	ASSERT_EQ(materialEditorRollouts().size(), 2u);
	EXPECT_EQ(materialEditorRollouts()[0]->GetTitle(), "Phong");
	ASSERT_EQ(proc->messages.size(), 1u);
	EXPECT_EQ(proc->messages[0].first, (UINT)WM_INITDIALOG);
	EXPECT_EQ(sendRolloutMessage(with, WM_COMMAND, MAKEWPARAM(593, CBN_SELCHANGE), 0), TRUE);
	EXPECT_EQ(LOWORD(proc->messages[1].second), 593u);
	EXPECT_EQ(HIWORD(proc->messages[1].second), (unsigned)CBN_SELCHANGE);
	EXPECT_EQ(sendRolloutMessage(without, WM_COMMAND, 0, 0), FALSE);
	DestroyMParamMap2(with);
	EXPECT_EQ(deleted, 1);
	DestroyMParamMap2(without);
	EXPECT_TRUE(materialEditorRollouts().empty());
}

TEST(MaterialEditor, ComboSearchFindsTheFirstPrefixIgnoringCase)
{
	UIControl combo;
	combo.items = { "none", "aluminium", "Gold", "gold2", "silver" };
	struct Case
	{
		const char* text;
		int index;
	};
	for(const Case& c : { Case{ "gold", 2 }, Case{ "GOLD2", 3 }, Case{ "al", 1 }, Case{ "copper", -1 }, Case{ "silvery", -1 }, Case{ "", 0 } })
		EXPECT_EQ(findComboItem(combo, c.text), c.index) << c.text;
}
