/*
 * Stores the container's attributes as references: slots are filled, replaced and dropped through
 * the reference calls, and SetReference writes the pointer.
 */
#include "exporters/max/fakehost/CustAttribs.h"

namespace MaxSDK
{

ICustAttribContainer::~ICustAttribContainer()
{
	DeleteAllRefs();
}

void ICustAttribContainer::AppendCustAttrib(CustAttrib* attrib)
{
	attribs.push_back(nullptr);
	ReplaceReference((int)attribs.size() - 1, attrib);
}

void ICustAttribContainer::SetCustAttrib(int i, CustAttrib* attrib)
{
	if(i >= 0 && i < (int)attribs.size())
		ReplaceReference(i, attrib);
}

void ICustAttribContainer::RemoveCustAttrib(int i)
{
	if(i < 0 || i >= (int)attribs.size())
		return;
	// Index i must still name this attribute when its reference is dropped; erasing first would
	// hit the next one.
	DeleteReference(i);
	attribs.erase(attribs.begin() + i);
}

void ICustAttribContainer::SetReference(int i, RefTargetHandle t)
{
	if(i < 0)
		return;
	if(i >= (int)attribs.size())
		attribs.resize(i + 1, nullptr);
	attribs[i] = dynamic_cast<CustAttrib*>(t);
}

} // namespace MaxSDK
