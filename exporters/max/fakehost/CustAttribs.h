#pragma once

// Custom attributes of the stand-in host: attributes that carry their own parameter blocks and
// the container a node keeps them in, in index order.

#include "exporters/max/fakehost/Animatable.h"

#include <vector>

namespace MaxSDK
{

constexpr SClass_ID CUST_ATTRIB_CONTAINER_CLASS_ID = 0x1161;

class CustAttrib : public ReferenceTarget
{
public:
	SClass_ID SuperClassID() override { return CUST_ATTRIB_CLASS_ID; }
	virtual const MCHAR* GetName(bool localized = true) { return ""; }
};

// Holds its attributes as references 0 to n - 1.
class ICustAttribContainer : public ReferenceTarget
{
public:
	~ICustAttribContainer() override;
	SClass_ID SuperClassID() override { return CUST_ATTRIB_CONTAINER_CLASS_ID; }
	int GetNumCustAttribs() const { return (int)attribs.size(); }
	CustAttrib* GetCustAttrib(int i) const { return i >= 0 && i < (int)attribs.size() ? attribs[i] : nullptr; }
	void AppendCustAttrib(CustAttrib* attrib);
	// Replaces the attribute at index i (the old one is released).
	void SetCustAttrib(int i, CustAttrib* attrib);
	void RemoveCustAttrib(int i);

	int NumRefs() override { return (int)attribs.size(); }
	RefTargetHandle GetReference(int i) override { return GetCustAttrib(i); }
	void SetReference(int i, RefTargetHandle t) override;
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

private:
	std::vector<CustAttrib*> attribs;
};

} // namespace MaxSDK
