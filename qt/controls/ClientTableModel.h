#pragma once

#include <QAbstractTableModel>

#include <string>
#include <vector>

namespace Veltra { class ClientConnectedMessage; class ClientDisconnectedMessage; }

// The network render clients of a master render: one row per connected client, in the order
// they arrived, with its address, description and current rate. Every change resets the model,
// so a view reloads the whole (small) table.
class ClientTableModel : public QAbstractTableModel
{
	Q_OBJECT
public:
	struct Row
	{
		std::string address; // the key
		std::string description;
		float samples_per_sec; // 0: no rate known
	};

	int rowCount(const QModelIndex& parent = QModelIndex()) const override;
	int columnCount(const QModelIndex& parent = QModelIndex()) const override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

	// Updates every row with the message's address, or appends one when there is none.
	void updateClient(const Veltra::ClientConnectedMessage& message);
	// Removes every row with the message's address.
	void removeClient(const Veltra::ClientDisconnectedMessage& message);
	void clear();

	const std::vector<Row>& getRows() const { return rows; }

private:
	std::vector<Row> rows;
};
