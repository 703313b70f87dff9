/*
 * Defines the single page object that the header declares extern.
 */
#include "exporters/max/source/VM_Properties_Tab.h"

namespace VeltraMax
{

VM_Properties_Tab propertiesTab;

} // namespace VeltraMax
