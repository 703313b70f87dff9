/*
 * Turns a scene node's UID into four raw bytes under one MIME type and back, giving the invalid
 * UID when there is too little data.
 */
#include "qt/controls/SceneNodeDragData.h"

#include <QMimeData>

#include <cstring>

namespace SceneNodeDragData
{

QString mimeType()
{
	return QStringLiteral("veltra/scenenodeuid");
}

QByteArray encodeUID(Veltra::SceneNodeUID uid)
{
	const uint32_t value = uid.value();
	return QByteArray(reinterpret_cast<const char*>(&value), (int)sizeof(value));
}

Veltra::SceneNodeUID decodeUID(const QByteArray& data)
{
	if(data.size() < 4)
		return Veltra::SceneNodeUID::invalidUID();
	uint32_t value;
	std::memcpy(&value, data.constData(), sizeof(value));
	return Veltra::SceneNodeUID(value);
}

Veltra::SceneNodeUID uidOf(const QMimeData& mime)
{
	// A missing format yields an empty array, which decodeUID turns into the invalid UID.
	return decodeUID(mime.data(mimeType()));
}

} // namespace SceneNodeDragData
