/*
 * Shows one emission scale for the whole selection and writes the edited values back to each
 * geometry or shape object. On opening, the selected attributes are folded into a summary that
 * fills the controls; on accept, the controls are read into the same summary, which is then
 * applied. The summary's markers for mixed values, 2 for the switch and -1 for scale and unit,
 * serve both ways: they show a control as undecided and tell the apply step to leave that
 * parameter alone.
 */
#include "exporters/max/source/objects/VM_Properties_Tab.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/objects/VM_Model_Properties.h"

#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Objects.h"

namespace VeltraMax
{

using namespace MaxSDK;

VM_Properties_Tab propertiesTab;

namespace
{

constexpr SClass_ID SHAPE_SUPER_CLASS_ID = 0x40;

// The object a node evaluates to at t when it is geometry or a shape, else null; object tells
// whether it has one at all.
Object* propertiesObject(INode* node, TimeValue t, bool& object)
{
	// The class is judged on the evaluated object, not on the one the node refers to.
	Object* o = node ? node->EvalWorldState(t).obj : nullptr;
	object = o != nullptr;
	if(!o)
		return nullptr;
	const SClass_ID sclass = o->SuperClassID();
	return sclass == GEOMOBJECT_CLASS_ID || sclass == SHAPE_SUPER_CLASS_ID ? o : nullptr;
}

const ParamDef* paramDef(ParamID id)
{
	// Builds the descriptor if need be, so limits and defaults are available before any attribute
	// exists.
	return modelPropertiesParamBlockDesc()->GetParamDef(id);
}

} // namespace

void VM_Properties_Tab::AddTabToDialog(ITabbedDialog* dialog)
{
	// Each page gets its own procedure object, and with it its own summary.
	dialog->AddPage("Veltra Properties", hInstance, PROPS_PAGE_DIALOG, new VM_Properties_PageProc(), VM_PROPERTIES_TAB_CLASS_ID, this, 0, 50, -1);
}

void VM_Properties_PageProc::Summary::merge(int e, float s, int u)
{
	// The first values are taken whole; later ones only turn a differing field into its marker.
	// Scales 2, 3, 3 give 2, then -1, and stay at -1, because no scale within the parameter's
	// range equals the marker.
	if(first)
	{
		enabled = e;
		scale = s;
		unit = u;
		first = false;
		return;
	}
	if(enabled != e)
		enabled = 2;
	if(scale != s)
		scale = -1.f;
	if(unit != u)
		unit = -1;
}

void VM_Properties_PageProc::enableControls(ITabPage* page, bool on, bool labels)
{
	// Labels are switched separately, so that a mixed switch can leave the fields editable under
	// greyed labels.
	page->control(PROPS_SCALE_SPINNER).enabled = on;
	page->control(PROPS_SCALE_EDIT).enabled = on;
	page->control(PROPS_UNIT).enabled = on;
	page->control(PROPS_SCALE_LABEL).enabled = labels;
	page->control(PROPS_UNIT_LABEL).enabled = labels;
}

void VM_Properties_PageProc::start(ITabPage* page)
{
	const TimeValue t = GetCOREInterface()->GetTime();
	const ParamDef* enabled_def = paramDef(props_emission_scale_enabled);
	const ParamDef* scale_def = paramDef(props_emission_scale);
	const ParamDef* unit_def = paramDef(props_emission_unit);
	summary = Summary();
	// Shown when no attribute is found. The first flag stays true, so the first attribute merged
	// replaces these defaults instead of being compared with them.
	summary.enabled = enabled_def->def.i;
	summary.scale = scale_def->def.f;
	summary.unit = unit_def->def.i;
	bool considered = false;
	for(int i = 0; i < GetSelNodeCount(); ++i)
	{
		INode* node = GetSelNode(i);
		bool has_object = false;
		if(!propertiesObject(node, t, has_object))
			continue;
		if(ICustAttribContainer* container = node->GetCustAttribContainer())
		{
			for(int a = 0; a < container->GetNumCustAttribs(); ++a)
				if(VM_Model_Properties* p = dynamic_cast<VM_Model_Properties*>(container->GetCustAttrib(a)))
					if(p->pblock)
						summary.merge(p->pblock->GetInt(props_emission_scale_enabled, t), p->pblock->GetFloat(props_emission_scale, t),
							p->pblock->GetInt(props_emission_unit, t));
		}
		// The defaults, which change nothing while the summary still takes its first values.
		else if(!summary.first)
			summary.merge(enabled_def->def.i, scale_def->def.f, unit_def->def.i);
		// One geometry or shape object is enough to make the page usable, even without an
		// attribute.
		considered = true;
	}

	PageControl& check = page->control(PROPS_ENABLED);
	check.enabled = considered;
	check.threeState = summary.enabled == 2;
	check.checked = summary.enabled;
	PageControl& spinner = page->control(PROPS_SCALE_SPINNER);
	spinner.low = scale_def->range_low.f;
	spinner.high = scale_def->range_high.f;
	spinner.scale = scale_def->ui_scale != 0.0 ? (float)scale_def->ui_scale : (float)SPIN_AUTOSCALE;
	// The marker lies below the spinner's lower limit of 0.00001, so it cannot be mistaken for a
	// real scale.
	spinner.indeterminate = summary.scale == -1.f;
	if(!spinner.indeterminate)
		spinner.value = summary.scale;
	PageControl& list = page->control(PROPS_UNIT);
	list.items = { "lm", "cd", "nits", "lux" };
	list.selection = summary.unit;
	// Switch 0 disables fields and labels, 1 enables both, and 2 enables the fields alone.
	enableControls(page, considered && summary.enabled != 0, considered && summary.enabled == 1);
}

void VM_Properties_PageProc::readControls(ITabPage* page)
{
	const PageControl& check = page->control(PROPS_ENABLED);
	summary.enabled = check.checked;
	const PageControl& spinner = page->control(PROPS_SCALE_SPINNER);
	// An indeterminate spinner goes back to the marker, so its old value is not written to the
	// objects.
	summary.scale = spinner.indeterminate ? -1.f : spinner.value;
	summary.unit = page->control(PROPS_UNIT).selection;
}

void VM_Properties_PageProc::apply()
{
	const TimeValue t = GetCOREInterface()->GetTime();
	// Everything up to Accept forms one undo step. The loop skips nodes with continue, never
	// return, so that Begin is matched by Accept.
	theHold.Begin();
	for(int i = 0; i < GetSelNodeCount(); ++i)
	{
		INode* node = GetSelNode(i);
		bool has_object = false;
		Object* object = propertiesObject(node, t, has_object);
		if(!has_object)
			continue;
		// Comes before the geometry test, so a light or camera also gets a container, though no
		// attribute.
		node->AllocCustAttribContainer();
		ICustAttribContainer* container = node->GetCustAttribContainer();
		if(!object || !container)
			continue;
		int index = -1;
		VM_Model_Properties* properties = nullptr;
		// Stops at the first match; index stays -1 if there is none.
		for(int a = 0; a < container->GetNumCustAttribs() && !properties; ++a)
			if((properties = dynamic_cast<VM_Model_Properties*>(container->GetCustAttrib(a))))
				index = a;
		// Made with its own block at the defaults, so a parameter skipped below as mixed keeps its
		// default here.
		if(!properties)
			properties = new VM_Model_Properties();
		if(properties->pblock)
		{
			// With scales 2 and 3 left untouched, summary.scale is -1 and both objects keep their
			// own.
			if(summary.enabled != 2)
				properties->pblock->SetValue(props_emission_scale_enabled, t, summary.enabled);
			if(summary.scale != -1.f)
				properties->pblock->SetValue(props_emission_scale, t, summary.scale);
			if(summary.unit != -1)
				properties->pblock->SetValue(props_emission_unit, t, summary.unit);
		}
		// A new attribute goes to the end, leaving those of other plug-ins in their places; a
		// found one returns to its own slot.
		if(index < 0)
			container->AppendCustAttrib(properties);
		else
			container->SetCustAttrib(index, properties);
	}
	theHold.Accept("Set Veltra Properties");
}

LRESULT VM_Properties_PageProc::dialogProc(ITabPage* page, UINT message, WPARAM, LPARAM)
{
	switch(message)
	{
	case TABPAGE_INITDIALOG:
		start(page);
		return 1;
	case TABPAGE_COMMAND:
	{
		readControls(page);
		const bool on = page->control(PROPS_ENABLED).checked == 1;
		enableControls(page, on, on);
		return 1;
	}
	case TABPAGE_ACCEPT:
		// Read again, so that a control changed without a command message still counts.
		readControls(page);
		apply();
		return 1;
	case TABPAGE_DESTROY:
	case TABPAGE_MOUSEMOVE:
	case TABPAGE_LBUTTONDOWN:
	case TABPAGE_LBUTTONUP:
		return 1;
	default:
		return 0;
	}
}

} // namespace VeltraMax
