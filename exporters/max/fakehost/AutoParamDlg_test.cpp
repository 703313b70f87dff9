// The descriptor's automatic dialog: one rollout per declared rollout, titled by the
// descriptor's strings, a switch enabling the controls it names; the rollouts refreshed by the
// descriptor; the block reset to its defaults through the parameters' set handlers.

#include "exporters/max/fakehost/AutoParamDlg.h"

#include <gtest/gtest.h>

using namespace MaxSDK;

namespace
{

enum : ParamID
{
	p_switch = 0,
	p_amount = 1,
	p_count = 2
};

class Desc : public ClassDesc2
{
public:
	int IsPublic() override { return 1; }
	void* Create(BOOL) override { return nullptr; }
	const MCHAR* ClassName() override { return "Auto"; }
	SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0xA070, 1); }
	const MCHAR* Category() override { return ""; }
	const MCHAR* GetRsrcString(intptr_t id) override { return id == 10 ? "First" : id == 11 ? "Second" : ""; }
};

// Counts the set handler's calls.
class Accessor : public PBAccessor
{
public:
	void Set(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue) override
	{
		++sets;
		last = v.f;
	}
	int sets = 0;
	float last = 0.f;
};

class Owner : public Mtl
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int i) override { return i == 0 ? block : nullptr; }
	void SetReference(int i, RefTargetHandle t) override
	{
		if(i == 0)
			block = dynamic_cast<IParamBlock2*>(t);
	}
	void MaybeAutoDelete() override {}
	~Owner() override { DeleteAllRefs(); }
	IParamBlock2* block = nullptr;
};

} // namespace

TEST(AutoParamDlg, RolloutsEnablingRefreshAndReset)
{
	Desc desc;
	Accessor accessor;
	ParamBlockDesc2* pbd = new ParamBlockDesc2(0, "Parameters", 0, &desc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 2,
		0, 100, 10, 0, 0, (ParamMap2UserDlgProc*)nullptr, 1, 101, 11, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		p_switch, "switch", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, 0, TYPE_SINGLECHEKBOX, 5, p_enable_ctrls, 2, p_amount, p_count, p_end,
		p_amount, "amount", TYPE_FLOAT, 0, 0, p_default, 2.0, p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, 6, 7, SPIN_AUTOSCALE,
			p_accessor, &accessor, p_end,
		p_count, "count", TYPE_INT, 0, 0, p_default, 1, p_ui, 1, TYPE_SPINNER, EDITTYPE_INT, 8, 9, 1.0, p_end,
		p_end);
	ASSERT_EQ(pbd->GetParamDef(p_switch)->enable_ctrls, (std::vector<ParamID>{ p_amount, p_count }));
	Owner owner, other;
	desc.MakeAutoParamBlocks(&owner);
	desc.MakeAutoParamBlocks(&other);
	ASSERT_NE(owner.block, nullptr);
	other.block->SetValue(p_switch, 0, 1);

	MaterialEditor editor;
	ParamDlg* dlg = desc.CreateParamDlgs(nullptr, &editor, &owner);
	auto* auto_dlg = dynamic_cast<IAutoMParamDlg*>(dlg);
	ASSERT_NE(auto_dlg, nullptr);
	ASSERT_EQ(auto_dlg->GetMaps().size(), 2u);
	IParamMap2* first = auto_dlg->GetMap(pbd, 0);
	IParamMap2* second = auto_dlg->GetMap(pbd, 1);
	ASSERT_TRUE(first && second);
	EXPECT_EQ(first->GetTitle(), "First");
	EXPECT_EQ(second->GetTitle(), "Second");
	EXPECT_EQ(second->GetDialogID(), 101);
	// The switch is off: its controls are disabled.
	EXPECT_FALSE(first->control(6)->enabled);

	// The descriptor refreshes the open rollouts of the block's description.
	owner.block->SetValue(p_amount, 0, 4.f);
	owner.block->SetValue(p_switch, 0, 1);
	EXPECT_FLOAT_EQ(first->control(6)->value, 2.f);
	desc.InvalidateUI(pbd);
	EXPECT_FLOAT_EQ(first->control(6)->value, 4.f);
	EXPECT_TRUE(first->control(6)->enabled);

	// Another object of the class: new rollouts of its block.
	dlg->SetThing(&other);
	EXPECT_EQ(dlg->GetThing(), &other);
	ASSERT_EQ(auto_dlg->GetMaps().size(), 2u);
	EXPECT_TRUE(auto_dlg->GetMap(pbd, 0)->control(5)->checked);
	EXPECT_TRUE(auto_dlg->GetMap(pbd, 0)->control(6)->enabled);
	dlg->SetThing(&owner);

	// Reset: the defaults, through the set handler, and shown.
	const int sets = accessor.sets;
	desc.Reset(&owner);
	EXPECT_EQ(owner.block->GetInt(p_switch), 0);
	EXPECT_FLOAT_EQ(owner.block->GetFloat(p_amount), 2.f);
	EXPECT_EQ(accessor.sets, sets + 1);
	EXPECT_FLOAT_EQ(accessor.last, 2.f);
	EXPECT_FALSE(auto_dlg->GetMap(pbd, 0)->control(6)->enabled);
	EXPECT_FLOAT_EQ(auto_dlg->GetMap(pbd, 0)->control(6)->value, 2.f);
	EXPECT_EQ(autoParamDlgs().size(), 1u);
	dlg->DeleteThis();
	EXPECT_TRUE(autoParamDlgs().empty());
	EXPECT_TRUE(materialEditorRollouts().empty());
}
