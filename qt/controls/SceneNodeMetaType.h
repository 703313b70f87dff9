#pragma once

// Scene-node references travel in signals; signal spies and queued connections need the type
// known to Qt's meta-type system.

#include "sdk/SceneNode.h"

#include <QMetaType>

Q_DECLARE_METATYPE(Veltra::SceneNodeRef)
