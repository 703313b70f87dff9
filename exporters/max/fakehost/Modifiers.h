#pragma once

// Object-space modifiers of the stand-in host: what a modifier tells the pipeline (the channels
// it reads and changes, the object class it accepts, whether it changes topology), its modify
// operation on an object state, and the command panel's automatic rollouts of its blocks while
// it is being edited.

#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/ParamBlock.h"

#include <vector>

namespace MaxSDK
{

class IParamMap2;
class Interface;

typedef ULONG ChannelMask;
constexpr ChannelMask TOPO_CHANNEL = 1 << 0;
constexpr ChannelMask GEOM_CHANNEL = 1 << 1;
constexpr ChannelMask TEXMAP_CHANNEL = 1 << 2;
constexpr ChannelMask MTL_CHANNEL = 1 << 3;
constexpr ChannelMask SELECT_CHANNEL = 1 << 4;
constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1 << 5;
constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1 << 6;
constexpr ChannelMask VERTCOLOR_CHANNEL = 1 << 7;
constexpr ChannelMask GFX_DATA_CHANNEL = 1 << 8;

// Objects of any class: the input type of a modifier that accepts every object.
inline const Class_ID defObjectClassID(0x0010, 0);

// Where a modifier instance applies on one object.
class ModContext
{
public:
	// The modifier's space relative to the object's (null: the same).
	Matrix3* tm = nullptr;
};

// A modifier that works in the object's own space.
class OSModifier : public Modifier
{
public:
	virtual ChannelMask ChannelsUsed() = 0;
	virtual ChannelMask ChannelsChanged() = 0;
	virtual Class_ID InputType() = 0;
	virtual BOOL ChangeTopology() { return TRUE; }
	// Applies the modifier at t to the object in os.
	virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
	// The name the modifier stack shows.
	virtual MSTR GetObjectName(bool localized = true) const { return MSTR(); }
	// Opening and closing the object's rollouts in the command panel.
	virtual void BeginEditParams(Interface* ip, ULONG flags, Animatable* prev = nullptr) {}
	virtual void EndEditParams(Interface* ip, ULONG flags, Animatable* next = nullptr) {}
};

// The descriptor's automatic command-panel rollouts of owner's blocks: opened (one per rollout
// declaration of each automatic block the owner holds) and closed again.
void beginAutoEditParams(ClassDesc2* cd, ReferenceTarget* owner, Interface* ip);
void endAutoEditParams(ClassDesc2* cd, ReferenceTarget* owner, Interface* ip);

} // namespace MaxSDK
