/*
 * Starts interface objects at count 0 and supplies the function that deletes them.
 */
#include "sdk/InterfaceBase.h"

namespace Veltra
{

InterfaceBase::InterfaceBase()
:	refCount(0),
	destroyFunc(destroyInterfaceObject)
{}

InterfaceBase::~InterfaceBase() {}

void destroyInterfaceObject(InterfaceBase* ob)
{
	delete ob;
}

} // namespace Veltra
