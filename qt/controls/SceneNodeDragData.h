#pragma once

// The drag data of scene nodes inside the GUI: "veltra/scenenodeuid" holds the node's UID as a
// 4-byte integer in the machine's byte order; the text part names the node.

#include "sdk/SceneNode.h"

#include <QByteArray>
#include <QString>

class QMimeData;

namespace SceneNodeDragData
{

QString mimeType();

QByteArray encodeUID(Veltra::SceneNodeUID uid);

// The UID at the start of the data; -1 when the data is shorter than 4 bytes.
Veltra::SceneNodeUID decodeUID(const QByteArray& data);

// The UID the drag data carries; -1 when it has no such format or too little data.
Veltra::SceneNodeUID uidOf(const QMimeData& mime);

} // namespace SceneNodeDragData
