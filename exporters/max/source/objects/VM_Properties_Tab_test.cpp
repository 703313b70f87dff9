// The "Veltra Properties" page over a selection: the summary of the selected objects' emission
// scales with indeterminate controls where they differ, the controls a change enables, and the
// apply that writes only what the page shows, under one undo step.

#include "exporters/max/source/objects/VM_Properties_Tab.h"

#include "exporters/max/source/objects/VM_Light.h"
#include "exporters/max/source/objects/VM_Model_Properties.h"

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// An attribute of some other plug-in.
class OtherAttrib : public CustAttrib
{
public:
	Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
};

class PropertiesTabTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		selectedNodes().clear();
		theHold = Hold();
		ASSERT_TRUE(ITabDialogManager().RegisterTab(TAB_DIALOG_OBJECT_PROPERTIES_ID, &propertiesTab));
	}
	void TearDown() override { selectedNodes().clear(); }

	INode* box(const char* name)
	{
		INode* node = root.CreateChild(name);
		node->SetObjectRef(makeBox(1));
		return node;
	}
	static VM_Model_Properties* attach(INode* node, int enabled, float scale, int unit)
	{
		node->AllocCustAttribContainer();
		VM_Model_Properties* p = new VM_Model_Properties();
		p->pblock->SetValue(props_emission_scale_enabled, 0, enabled);
		p->pblock->SetValue(props_emission_scale, 0, scale);
		p->pblock->SetValue(props_emission_unit, 0, unit);
		node->GetCustAttribContainer()->AppendCustAttrib(p);
		return p;
	}
	// The page of the dialog opened over the selection.
	ITabPage* open()
	{
		dialog.reset(ITabbedDialog::open(TAB_DIALOG_OBJECT_PROPERTIES_ID));
		for(ITabPage* page : dialog->pages)
			if(page->id == VM_PROPERTIES_TAB_CLASS_ID)
				return page;
		return nullptr;
	}

	INode root;
	std::unique_ptr<ITabbedDialog> dialog;
};

} // namespace

TEST_F(PropertiesTabTest, PageJoinsTheDialog)
{
	ITabPage* page = open();
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(page->text, "Veltra Properties");
	EXPECT_EQ(page->dialogId, PROPS_PAGE_DIALOG);
	EXPECT_EQ(page->order, 50);
	EXPECT_EQ(page->tab, &propertiesTab);
	EXPECT_EQ(propertiesTab.AcceptDialog(dialog.get()), 2);
	// Nothing selected: every control disabled.
	for(int id : { PROPS_ENABLED, PROPS_SCALE_EDIT, PROPS_SCALE_SPINNER, PROPS_UNIT, PROPS_SCALE_LABEL, PROPS_UNIT_LABEL })
		EXPECT_FALSE(page->control(id).enabled) << id;
	EXPECT_EQ(page->send(TABPAGE_MOUSEMOVE), 1);
	EXPECT_EQ(page->send(0x0400), 0);
}

// Scales 2 and 3: the spinner opens indeterminate and applying untouched keeps both; the
// agreeing switch and unit show as they are; one undo step under its name.
TEST_F(PropertiesTabTest, DifferentValuesOpenIndeterminateAndApplyKeepsThem)
{
	INode* a = box("A");
	INode* b = box("B");
	VM_Model_Properties* pa = attach(a, 1, 2.f, 3);
	VM_Model_Properties* pb = attach(b, 1, 3.f, 3);
	selectedNodes() = { a, b };
	ITabPage* page = open();
	ASSERT_NE(page, nullptr);
	EXPECT_TRUE(page->control(PROPS_SCALE_SPINNER).indeterminate);
	EXPECT_TRUE(page->control(PROPS_SCALE_SPINNER).enabled);
	EXPECT_FLOAT_EQ(page->control(PROPS_SCALE_SPINNER).low, 0.00001f);
	EXPECT_FLOAT_EQ(page->control(PROPS_SCALE_SPINNER).high, 999999.f);
	EXPECT_EQ(page->control(PROPS_ENABLED).checked, 1);
	EXPECT_FALSE(page->control(PROPS_ENABLED).threeState);
	EXPECT_EQ(page->control(PROPS_UNIT).selection, 3);
	EXPECT_EQ(page->control(PROPS_UNIT).items, (std::vector<std::string>{ "lm", "cd", "nits", "lux" }));
	EXPECT_TRUE(page->control(PROPS_SCALE_LABEL).enabled);

	dialog->accept();
	EXPECT_FLOAT_EQ(pa->pblock->GetFloat(props_emission_scale, 0), 2.f);
	EXPECT_FLOAT_EQ(pb->pblock->GetFloat(props_emission_scale, 0), 3.f);
	EXPECT_EQ(a->GetCustAttribContainer()->GetNumCustAttribs(), 1);
	EXPECT_EQ(a->GetCustAttribContainer()->GetCustAttrib(0), pa);
	EXPECT_EQ(theHold.accepted, std::vector<std::string>{ "Set Veltra Properties" });
	EXPECT_EQ(theHold.open, 0);

	// A mixed switch shows the third state and leaves the scale controls enabled but not the
	// labels; a changed unit is written to both.
	pb->pblock->SetValue(props_emission_scale_enabled, 0, 0);
	page = open();
	EXPECT_TRUE(page->control(PROPS_ENABLED).threeState);
	EXPECT_EQ(page->control(PROPS_ENABLED).checked, 2);
	EXPECT_TRUE(page->control(PROPS_UNIT).enabled);
	EXPECT_FALSE(page->control(PROPS_UNIT_LABEL).enabled);
	page->control(PROPS_UNIT).selection = 1;
	dialog->accept();
	EXPECT_EQ(pa->pblock->GetInt(props_emission_unit, 0), 1);
	EXPECT_EQ(pb->pblock->GetInt(props_emission_unit, 0), 1);
	EXPECT_EQ(pa->pblock->GetInt(props_emission_scale_enabled, 0), 1);
	EXPECT_EQ(pb->pblock->GetInt(props_emission_scale_enabled, 0), 0);
}

// An object without attributes counts with the defaults; one with only another plug-in's
// attribute does not count; a checked box enables the scale controls.
TEST_F(PropertiesTabTest, DefaultsAndOtherAttributes)
{
	INode* plain = box("Plain");
	INode* other = box("Other");
	other->AllocCustAttribContainer();
	other->GetCustAttribContainer()->AppendCustAttrib(new OtherAttrib());
	selectedNodes() = { plain, other };
	ITabPage* page = open();
	EXPECT_TRUE(page->control(PROPS_ENABLED).enabled);
	EXPECT_EQ(page->control(PROPS_ENABLED).checked, 0);
	EXPECT_FALSE(page->control(PROPS_SCALE_SPINNER).indeterminate);
	EXPECT_FLOAT_EQ(page->control(PROPS_SCALE_SPINNER).value, 1.f);
	EXPECT_EQ(page->control(PROPS_UNIT).selection, 0);
	EXPECT_FALSE(page->control(PROPS_SCALE_SPINNER).enabled);

	page->control(PROPS_ENABLED).checked = 1;
	page->send(TABPAGE_COMMAND);
	EXPECT_TRUE(page->control(PROPS_SCALE_SPINNER).enabled);
	EXPECT_TRUE(page->control(PROPS_UNIT_LABEL).enabled);
	page->control(PROPS_SCALE_SPINNER).value = 500.f;
	page->control(PROPS_UNIT).selection = 3;
	dialog->accept();
	for(INode* node : { plain, other })
	{
		VM_Model_Properties* p = findModelProperties(node);
		ASSERT_NE(p, nullptr) << node->GetName();
		EXPECT_EQ(p->pblock->GetInt(props_emission_scale_enabled, 0), 1);
		EXPECT_FLOAT_EQ(p->pblock->GetFloat(props_emission_scale, 0), 500.f);
		EXPECT_EQ(p->pblock->GetInt(props_emission_unit, 0), 3);
	}
	// The other plug-in's attribute stays first; ours is appended.
	EXPECT_EQ(other->GetCustAttribContainer()->GetNumCustAttribs(), 2);
	EXPECT_NE(dynamic_cast<OtherAttrib*>(other->GetCustAttribContainer()->GetCustAttrib(0)), nullptr);
}

// Lights and cameras get an empty container and no attribute; alone, they leave the page
// disabled.
TEST_F(PropertiesTabTest, LightsAndCamerasGetNoAttribute)
{
	INode* light = root.CreateChild("Light");
	light->SetObjectRef(new VM_Light());
	INode* camera = root.CreateChild("Camera");
	camera->SetObjectRef(new SimpleCamera());
	selectedNodes() = { light, camera };
	ITabPage* page = open();
	EXPECT_FALSE(page->control(PROPS_ENABLED).enabled);
	page->control(PROPS_ENABLED).checked = 1;
	dialog->accept();
	for(INode* node : { light, camera })
	{
		ASSERT_NE(node->GetCustAttribContainer(), nullptr) << node->GetName();
		EXPECT_EQ(node->GetCustAttribContainer()->GetNumCustAttribs(), 0);
		EXPECT_EQ(findModelProperties(node), nullptr);
	}
}
