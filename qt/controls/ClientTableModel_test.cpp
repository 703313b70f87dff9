/*
 * Feeds the model connect and disconnect messages and compares the texts a view would display.
 * Sequences of steps are table-driven, with the number of resets checked next to the rows.
 * Separate tests cover how rates are rounded and what the model answers for roles, positions and
 * headers it has no data for.
 */
#include "qt/controls/ClientTableModel.h"

#include "sdk_client/SDKMessages.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The display texts of the table, a row per line, the two columns joined by " | ".
std::vector<std::string> tableTexts(const ClientTableModel& model)
{
	// Reads through index() and data() as a view does, not through getRows(), so formatting is
	// tested together with the row order.
	std::vector<std::string> texts;
	for(int r = 0; r < model.rowCount(); ++r)
		texts.push_back(model.data(model.index(r, 0)).toString().toStdString() + " | " + model.data(model.index(r, 1)).toString().toStdString());
	return texts;
}

// One message to send. With connect false only the address is used; description and rate are
// fillers.
struct Step
{
	bool connect;
	const char* address;
	const char* description;
	float rate;
};

// A named run of steps on a fresh model, with the table texts expected after the last one.
struct Sequence
{
	const char* name;
	std::vector<Step> steps;
	std::vector<std::string> expected;
};

} // namespace

TEST(ClientTableModel, ConnectAndDisconnectSequencesGiveTheRowsInArrivalOrder)
{
	const std::vector<Sequence> sequences = {
		{ "empty", {}, {} },
		{ "two clients keep their arrival order",
			{ { true, "10.0.0.2", "box b", 0 }, { true, "10.0.0.1", "box a", 2e6f } },
			{ "10.0.0.2 - box b | Unknown", "10.0.0.1 - box a | 2.00 M" } },
		{ "a second message updates in place",
			{ { true, "a", "one", 1e6f }, { true, "b", "two", 0 }, { true, "a", "one again", 1234567.f } },
			{ "a - one again | 1.23 M", "b - two | Unknown" } },
		{ "a disconnect removes only its address",
			{ { true, "a", "x", 0 }, { true, "b", "y", 0 }, { true, "c", "z", 0 }, { false, "b", "", 0 } },
			{ "a - x | Unknown", "c - z | Unknown" } },
		{ "an unknown address removes nothing",
			{ { true, "a", "x", 0 }, { false, "nobody", "", 0 } },
			{ "a - x | Unknown" } },
		{ "a client that comes back is appended at the end",
			{ { true, "a", "x", 0 }, { true, "b", "y", 0 }, { false, "a", "", 0 }, { true, "a", "x2", 0 } },
			{ "b - y | Unknown", "a - x2 | Unknown" } },
		{ "addresses compare byte-wise",
			{ { true, "Host", "x", 0 }, { true, "host", "y", 0 }, { false, "HOST", "", 0 } },
			{ "Host - x | Unknown", "host - y | Unknown" } },
	};
	for(const Sequence& seq : sequences)
	{
		// Adds the sequence's name to a failure inside this loop, which would otherwise not tell
		// which case broke.
		SCOPED_TRACE(seq.name);
		ClientTableModel model;
		QSignalSpy about(&model, &QAbstractItemModel::modelAboutToBeReset);
		QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
		for(const Step& step : seq.steps)
		{
			if(step.connect)
				model.updateClient(Veltra::ClientConnectedMessage(step.address, step.description, step.rate));
			else
				model.removeClient(Veltra::ClientDisconnectedMessage(step.address));
		}
		EXPECT_EQ(seq.expected, tableTexts(model));
		// One reset per step, including a disconnect that matches no row: "an unknown address
		// removes nothing" has two steps and must count two.
		EXPECT_EQ((int)seq.steps.size(), reset.count());
		EXPECT_EQ((int)seq.steps.size(), about.count());
		EXPECT_EQ(2, model.columnCount());

		model.clear();
		EXPECT_EQ(0, model.rowCount());
		// clear() adds exactly one more reset, also for the "empty" sequence, where the table had
		// no rows to begin with.
		EXPECT_EQ((int)seq.steps.size() + 1, reset.count());
	}
}

TEST(ClientTableModel, RatesShowThreeSignificantDigitsInMillions)
{
	// Three digits are kept whatever the size: 800000 is 0.8 million and gets padded to 0.800,
	// 12345 is 0.012345 and is cut to 0.0123, and 123456789 leaves no decimals. Both zeros count
	// as no rate.
	const std::vector<std::pair<float, std::string>> cases = {
		{ 1234567.f, "1.23 M" },
		{ 800000.f, "0.800 M" },
		{ 12345.f, "0.0123 M" },
		{ 1e6f, "1.00 M" },
		{ 123456789.f, "123 M" },
		{ 0.f, "Unknown" },
		{ -0.f, "Unknown" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.second);
		ClientTableModel model;
		model.updateClient(Veltra::ClientConnectedMessage("addr", "desc", c.first));
		EXPECT_EQ(c.second, model.data(model.index(0, 1)).toString().toStdString());
	}
}

namespace
{

// Makes indexes outside the table, as a view holding stale ones would pass.
struct ProbedModel : public ClientTableModel
{
	// index() returns an invalid index for positions outside the table, so such a row or column
	// would never reach data(). createIndex() doesn't check, but it is protected, hence the
	// derived struct.
	QModelIndex at(int row, int column) const { return createIndex(row, column); }
};

} // namespace

TEST(ClientTableModel, OtherRolesRowsColumnsAndHeadersAreEmpty)
{
	ProbedModel model;
	// The two escaped bytes are the UTF-8 form of U+00E9, so the next check shows that the
	// description is decoded as UTF-8.
	model.updateClient(Veltra::ClientConnectedMessage("a", "b\xc3\xa9", 5e5f));
	EXPECT_EQ(QString("a - b") + QChar(0xe9), model.data(model.index(0, 0)).toString());
	EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
	EXPECT_FALSE(model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
	EXPECT_FALSE(model.data(model.at(1, 0)).isValid());
	EXPECT_FALSE(model.data(model.at(-1, 0)).isValid());
	EXPECT_FALSE(model.data(model.at(0, 2)).isValid());
	EXPECT_FALSE(model.data(model.at(0, -1)).isValid());
	// A default index has row and column -1.
	EXPECT_FALSE(model.data(QModelIndex()).isValid());

	EXPECT_EQ(QString("Description"), model.headerData(0, Qt::Horizontal).toString());
	EXPECT_EQ(QString("samples/sec"), model.headerData(1, Qt::Horizontal).toString());
	EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
	EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
	EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
	EXPECT_EQ(1, model.rowCount(model.index(0, 0)));
}
