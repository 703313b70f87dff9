/*
 * Keeps the client rows in a vector and formats them on demand in data(). Connect messages update
 * or append by address, disconnect messages erase by address, and both wrap the change in a model
 * reset, so views drop their old indexes before they read the new rows.
 */
#include "qt/controls/ClientTableModel.h"

#include "qt/controls/QtUtils.h"
#include "sdk_client/SDKMessages.h"
#include "core/StringUtils.h"

#include <algorithm>

int ClientTableModel::rowCount(const QModelIndex& /*parent*/) const
{
	return (int)rows.size();
}

int ClientTableModel::columnCount(const QModelIndex& /*parent*/) const
{
	return 2;
}

QVariant ClientTableModel::data(const QModelIndex& index, int role) const
{
	// An invalid index has row -1 and is caught here, before the cast to size_t would turn it into
	// a huge position.
	if(role != Qt::DisplayRole || index.row() < 0 || index.row() >= (int)rows.size())
		return QVariant();
	const Row& row = rows[(size_t)index.row()];
	if(index.column() == 0)
		return QtUtils::toQString(row.address + " - " + row.description);
	if(index.column() == 1)
	{
		// Negative zero compares equal to 0 and also reads as unknown.
		if(row.samples_per_sec == 0)
			return tr("Unknown");
		// The product is taken in single precision, as the rate itself is.
		const float millions = row.samples_per_sec * 1e-6f;
		// 1234567 samples become 1.234567 and are shown as "1.23 M".
		return QtUtils::toQString(StringUtils::doubleToStringSigFigs((double)millions, 3) + " M");
	}
	return QVariant();
}

QVariant ClientTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if(role != Qt::DisplayRole || orientation != Qt::Horizontal)
		return QVariant();
	if(section == 0)
		return tr("Description");
	if(section == 1)
		return tr("samples/sec");
	return QVariant();
}

void ClientTableModel::updateClient(const Veltra::ClientConnectedMessage& message)
{
	beginResetModel();
	const std::string address = message.getAddress().str();
	const std::string description = message.getDescription().str();
	const float rate = message.getSamplesPerSecond();
	bool found = false;
	for(Row& row : rows)
		if(row.address == address)
		{
			row.description = description;
			row.samples_per_sec = rate;
			found = true;
		}
	if(!found)
		rows.push_back(Row{ address, description, rate });
	endResetModel();
}

void ClientTableModel::removeClient(const Veltra::ClientDisconnectedMessage& message)
{
	beginResetModel();
	const std::string address = message.getAddress().str();
	// remove_if keeps the remaining rows in arrival order. For an unknown address the erased range
	// is empty, yet the reset is still signalled.
	rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& row) { return row.address == address; }), rows.end());
	endResetModel();
}

void ClientTableModel::clear()
{
	beginResetModel();
	rows.clear();
	endResetModel();
}
