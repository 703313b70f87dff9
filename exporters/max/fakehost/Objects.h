#pragma once

// Objects of the stand-in host that nodes reference: geometry (triangle and polygon objects that
// convert into each other), derived objects with their modifier stacks, the object state a
// node's evaluation gives, target objects, transform controllers (the default one and the
// look-at one), and the iterator over a target's dependents.

#include "exporters/max/fakehost/Animatable.h"
#include "exporters/max/fakehost/Geometry.h"

namespace MaxSDK
{

class INode;
class Object;
class CreateMouseCallBack;

constexpr SClass_ID BASENODE_CLASS_ID = 0x00000001;
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x00000002;
constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x00009008;
constexpr SClass_ID WSM_DERIVOB_CLASS_ID = 0x00000003;

inline const Class_ID triObjectClassID(0x0009, 0);
inline const Class_ID polyObjectClassID(0x5D21369A, 0x4D3D1D33);
inline const Class_ID derivObjClassID(0x0002, 0);
inline const Class_ID targetObjectClassID(0x1020, 0);

// What evaluating a node gives: the object at the end of its pipeline.
class ObjectState
{
public:
	ObjectState() = default;
	explicit ObjectState(Object* o) : obj(o) {}
	Object* obj = nullptr;
	// A transform the object applies over the node's (a camera's lens shift), when hasTM.
	Matrix3 tm;
	bool hasTM = false;
};

class Object : public ReferenceTarget
{
public:
	// The object at the end of the pipeline at time t: the object itself.
	virtual ObjectState Eval(TimeValue t) { return ObjectState(this); }
	// The host asks the object to let go of what it keeps for drawing and evaluation.
	virtual void FreeCaches() {}
	// The times over which the object stays as it is at t (validity, forever by default).
	virtual Interval ObjectValidity(TimeValue t) { return validity; }
	// Whether the object converts to an object of the class (nonzero: yes).
	virtual int CanConvertToType(Class_ID obtype) { return 0; }
	// The object of that class: the object itself, or a new one the caller deletes.
	virtual Object* ConvertToType(TimeValue t, Class_ID obtype) { return nullptr; }
	virtual BOOL IsParticleSystem() { return FALSE; }
	virtual int IsRenderable() { return 1; }
	// What creates the object by mouse in a viewport (Creation.h); none by default.
	virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

	Interval validity = FOREVER;
};

class GeomObject : public Object
{
public:
	SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

// A triangle mesh. It converts to itself only.
class TriObject : public GeomObject
{
public:
	Class_ID ClassID() override { return triObjectClassID; }
	int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
	Object* ConvertToType(TimeValue t, Class_ID obtype) override { return obtype == triObjectClassID ? this : nullptr; }
	Mesh& GetMesh() { return mesh; }

	Mesh mesh;
};

// A polygon mesh. It converts to itself and to a new triangle object.
class PolyObject : public GeomObject
{
public:
	Class_ID ClassID() override { return polyObjectClassID; }
	int CanConvertToType(Class_ID obtype) override { return obtype == polyObjectClassID || obtype == triObjectClassID; }
	Object* ConvertToType(TimeValue t, Class_ID obtype) override;
	MNMesh& GetMesh() { return mm; }

	MNMesh mm;
};

TriObject* CreateNewTriObject();

// A modifier of a derived object's stack.
class Modifier : public ReferenceTarget
{
public:
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
};

// An object with a modifier stack: reference 0 is the object below, 1 and on the modifiers,
// the top of the stack first. The stand-in's modifiers leave the geometry as it is.
class IDerivedObject : public Object
{
public:
	~IDerivedObject() override;
	SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
	Class_ID ClassID() override { return derivObjClassID; }
	ObjectState Eval(TimeValue t) override;
	Interval ObjectValidity(TimeValue t) override;
	int CanConvertToType(Class_ID obtype) override;
	Object* ConvertToType(TimeValue t, Class_ID obtype) override;

	int NumModifiers() const { return (int)modifiers.size(); }
	Modifier* GetModifier(int i) const { return i >= 0 && i < (int)modifiers.size() ? modifiers[i] : nullptr; }
	Object* GetObjRef() const { return object; }
	void ReferenceObject(Object* o) { ReplaceReference(0, o); }
	// Puts the modifier at the bottom of the stack (applied first; the last index).
	void AddModifier(Modifier* m);

	int NumRefs() override { return 1 + (int)modifiers.size(); }
	RefTargetHandle GetReference(int i) override;
	void SetReference(int i, RefTargetHandle t) override;

private:
	Object* object = nullptr;
	std::vector<Modifier*> modifiers;
};

IDerivedObject* CreateDerivedObject(Object* base = nullptr);

// What a camera or light looks at.
class TargetObject : public GeomObject
{
public:
	Class_ID ClassID() override { return targetObjectClassID; }
	int IsRenderable() override { return 0; }
};

// A node's transform over time.
class Control : public ReferenceTarget
{
public:
	SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	// The node transform at t.
	virtual Matrix3 GetValue(TimeValue t) { return tm; }
	virtual void SetValue(TimeValue t, const Matrix3& value) { tm = value; }
	// The times around t over which the value stays as it is at t (an animated controller's is
	// narrower than forever).
	virtual Interval Validity(TimeValue t) { return FOREVER; }
	// Takes over the value of another controller.
	virtual void Copy(Control* from);
	// The look-at controller's target node (reference 0); others have none.
	virtual void SetTarget(INode* target) {}
	virtual INode* GetTarget() { return nullptr; }

protected:
	Matrix3 tm;
};

// Keeps the position of its value and turns the node's -Z towards its target node.
class LookAtControl : public Control
{
public:
	~LookAtControl() override;
	Class_ID ClassID() override { return Class_ID(0x2012, 0); }
	Matrix3 GetValue(TimeValue t) override;
	void SetTarget(INode* target) override { ReplaceReference(0, (RefTargetHandle)target); }
	INode* GetTarget() override { return lookAt; }
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int i) override;
	void SetReference(int i, RefTargetHandle t) override;

private:
	INode* lookAt = nullptr;
};

Control* NewDefaultMatrix3Controller();
Control* CreateLookatControl();

// The dependents of a target, in the host's order.
class DependentIterator
{
public:
	explicit DependentIterator(ReferenceTarget* target);
	// The next dependent, or null at the end.
	ReferenceMaker* Next();
	void Reset() { at = 0; }

private:
	std::vector<ReferenceMaker*> dependents;
	size_t at = 0;
};

} // namespace MaxSDK
