// The render queue as a model: progress texts from the item's, the loaded scene's and the
// queue's halt conditions; the other columns; and reordering by the drag payload.

#include "qt/panels/RenderQueueModel.h"

#include "qt/controls/QtUtils.h"
#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using Veltra::SceneNodeRenderSettings;

namespace
{

// Unlike the model's own helper this one checks nothing, so the row must exist.
RenderQueueItem& itemAt(RenderQueue& queue, int row)
{
	return *std::next(queue.items.begin(), row);
}

// The tests add items with distinct paths, so the paths alone show the order.
std::vector<std::string> sceneOrder(RenderQueue& queue)
{
	std::vector<std::string> names;
	for(const RenderQueueItem& item : queue.items)
		names.push_back(item.scene_path);
	return names;
}

// One size and one pixel format for all icons, so that two images can be compared directly and
// have an alpha to read.
QImage iconImage(const QVariant& v)
{
	return v.value<QIcon>().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Also true for an image without pixels, so a true result alone does not prove that an icon was
// drawn.
bool fullyTransparent(const QImage& image)
{
	for(int y = 0; y < image.height(); ++y)
		for(int x = 0; x < image.width(); ++x)
			if(qAlpha(image.pixel(x, y)) != 0)
				return false;
	return true;
}

} // namespace

// Each case builds a queue of two items, sets the halts at up to three levels (item, scene, queue)
// and compares the whole text of the progress column.
TEST(RenderQueueModel, ProgressTexts)
{
	const double none = -1;
	struct Case
	{
		const char* what;
		double own_spp, own_time;
		bool current;
		bool scene_held; // the model holds the loaded scene's settings
		double scene_spp, scene_time; // negative: the scene leaves it unset
		double override_spp, override_time; // negative: the queue does not override it
		// Code 0 is the waiting state, which shows "Not halting" when no halt applies; the cases
		// with codes 3 and 5 show plain figures instead.
		int status;
		const char* expected;
	};
	// The order of precedence shows in the cases that fill several levels: one halt on the item
	// shuts out the scene and the queue for both kinds, while an override shuts out the scene only
	// for its own kind.
	const Case cases[] = {
		{ "waiting, no halts", none, none, false, false, none, none, none, none, 0, "Not halting" },
		{ "stopped, no halts", none, none, false, false, none, none, none, none, 3, "12.3 spp, 30.1 s" },
		{ "own spp only", 100, none, false, false, none, none, none, none, 1, "12.3 / 100.0 spp" },
		{ "own time only", none, 60, false, false, none, none, none, none, 0, "30.1 / 60.0 s" },
		{ "own both", 100, 60, true, true, 200, 90, none, none, 1, "12.3 / 100.0 spp, 30.1 / 60.0 s" },
		{ "own halt of zero", 0, none, false, false, none, none, none, none, 0, "12.3 / 0.0 spp" },
		{ "current takes the scene's", none, none, true, true, 200, 90, none, none, 1,
			"12.3 / 200.0 spp (from scene), 30.1 / 90.0 s (from scene)" },
		{ "own spp only: not the scene's time", 100, none, true, true, 200, 90, none, none, 2, "12.3 / 100.0 spp" },
		{ "own time only: not the scene's spp", none, 60, true, true, 200, 90, none, none, 1, "30.1 / 60.0 s" },
		{ "not current ignores the scene's", none, none, false, true, 200, 90, none, none, 0, "Not halting" },
		{ "scene sets no halts", none, none, true, true, none, none, none, none, 0, "Not halting" },
		{ "no scene settings held", none, none, true, false, none, none, none, none, 5, "12.3 spp, 30.1 s" },
		{ "override replaces the scene's", none, none, true, true, 200, 90, 50, none, 1, "12.3 / 50.0 spp, 30.1 / 90.0 s (from scene)" },
		{ "own halts over the override", 100, 60, false, false, none, none, 50, 10, 4, "12.3 / 100.0 spp, 30.1 / 60.0 s" },
		{ "own halt over the override and the scene", 100, none, true, true, 200, 90, 50, 10, 1, "12.3 / 100.0 spp" },
		{ "override alone", none, none, false, false, none, none, none, 10, 0, "30.1 / 10.0 s" },
	};
	for(const Case& c : cases)
	{
		// Built anew for each case, so that no override is left over from the one before.
		RenderQueue queue;
		queue.addItem("/s/current.vls", 0);
		queue.addItem("/s/other.vls", 0);
		// The first item is the current one in a new queue, so the choice of row decides whether
		// the scene's halts can apply.
		const int row = c.current ? 0 : 1;
		RenderQueueItem& item = itemAt(queue, row);
		item.halt_spp = c.own_spp;
		item.halt_time = c.own_time;
		item.status = c.status;
		// Chosen to show rounding to one decimal in both directions: 12.34 becomes 12.3 and 30.06
		// becomes 30.1, where cutting off would give 30.0.
		item.spp = 12.34;
		item.elapsed_time = 30.06;
		// The setting is left unset and not given a negative value, because the model asks whether
		// it is set.
		if(c.override_spp >= 0)
			queue.default_settings->halt_samples_per_pixel.set(c.override_spp);
		if(c.override_time >= 0)
			queue.default_settings->halt_time.set(c.override_time);

		RenderQueueModel model(nullptr, &queue);
		if(c.scene_held)
		{
			// A scene that sets no halts still hands its settings over, which is a different case
			// from a model that holds none.
			Reference<SceneNodeRenderSettings> scene = new SceneNodeRenderSettings();
			if(c.scene_spp >= 0)
				scene->halt_samples_per_pixel.set(c.scene_spp);
			if(c.scene_time >= 0)
				scene->halt_time.set(c.scene_time);
			model.setSceneSettings(scene);
		}
		EXPECT_EQ(c.expected, model.index(row, 3).data().toString().toStdString()) << c.what;
	}
}

TEST(RenderQueueModel, ColumnsIconsAndHeaders)
{
	RenderQueue queue;
	// Covers a path with backslashes, one with slashes and one without a directory; the Scene
	// column must show the bare file name for each.
	const char* const paths[] = { "C:\\scenes\\a.vls", "/scenes/b.pvls", "c.vlm", "/x/d.vls", "/x/e.vls", "/x/f.vls", "/x/g.vls" };
	for(const char* p : paths)
		queue.addItem(p, 0);
	RenderQueueModel model(nullptr, &queue);
	ASSERT_EQ(7, model.rowCount());
	EXPECT_EQ(4, model.columnCount());
	// Gives each row its own number as status code, so below a row number is also a code. Code 6
	// stands for none of the known states.
	for(int status = 0; status < 7; ++status)
		itemAt(queue, status).setStatus(status, "text " + std::to_string(status));
	queue.moveToNextItem(); // row 1 is current

	const char* const names[] = { "a.vls", "b.pvls", "c.vlm", "d.vls", "e.vls", "f.vls", "g.vls" };
	std::vector<QImage> status_icons;
	for(int r = 0; r < 7; ++r)
	{
		EXPECT_EQ(names[r], model.index(r, 1).data().toString().toStdString());
		EXPECT_EQ("text " + std::to_string(r), model.index(r, 2).data().toString().toStdString());
		// Only the current row has a marker in column 0, and the next line checks that this column
		// has no text for any row.
		EXPECT_EQ(r == 1, model.index(r, 0).data(Qt::DecorationRole).isValid()) << r;
		EXPECT_FALSE(model.index(r, 0).data().isValid());
		EXPECT_FALSE(model.index(r, 2).data(Qt::DecorationRole).isValid());
		// Collected here and compared after the loop, when the pictures of all codes are there.
		status_icons.push_back(iconImage(model.index(r, 1).data(Qt::DecorationRole)));
	}
	// Waiting and unknown codes are blank (32 x 32, transparent); the five others are drawn and differ.
	const QIcon blank = model.index(0, 1).data(Qt::DecorationRole).value<QIcon>();
	EXPECT_EQ(QSize(32, 32), blank.availableSizes().value(0));
	EXPECT_TRUE(fullyTransparent(status_icons[0]));
	EXPECT_EQ(status_icons[0], status_icons[6]);
	for(int a = 1; a <= 5; ++a)
	{
		EXPECT_FALSE(fullyTransparent(status_icons[a])) << a;
		for(int b = a + 1; b <= 5; ++b)
			EXPECT_NE(status_icons[a], status_icons[b]) << a << " " << b;
	}
	// The marker must really be drawn: a valid variant could still hold an empty icon.
	EXPECT_FALSE(fullyTransparent(iconImage(model.index(1, 0).data(Qt::DecorationRole))));

	// Row 7 is one past the end, so index() returns an invalid index; the next line passes one
	// directly. Both must give an empty answer.
	EXPECT_FALSE(model.index(7, 1).data().isValid());
	EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
	EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
	EXPECT_EQ("Scene", model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString());
	EXPECT_EQ("Status", model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString());
	EXPECT_EQ("Progress", model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString());
	EXPECT_FALSE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
	EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());

	EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsDragEnabled);
	EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsDropEnabled);
	// An invalid index stands for the area below the rows: there is nothing to drag there, but a
	// drop must be possible.
	EXPECT_FALSE(model.flags(QModelIndex()) & Qt::ItemIsDragEnabled);
	EXPECT_TRUE(model.flags(QModelIndex()) & Qt::ItemIsDropEnabled);
	EXPECT_EQ(Qt::MoveAction, model.supportedDropActions());
	EXPECT_EQ(QStringList{ "application/veltra.queue.item" }, model.mimeTypes());
}

TEST(RenderQueueModel, PayloadListsEveryIndexBigEndian)
{
	RenderQueue queue;
	for(const char* p : { "a", "b", "c" })
		queue.addItem(p, 0);
	RenderQueueModel model(nullptr, &queue);
	// Row 2 twice through different columns, an invalid index and row 0. The invalid one is
	// skipped and the repeat is kept, which leaves three numbers.
	const QModelIndexList indexes = { model.index(2, 0), model.index(2, 3), QModelIndex(), model.index(0, 1) };
	std::unique_ptr<QMimeData> data(model.mimeData(indexes));
	// The length is given because the text begins with a zero byte, where a plain C string would
	// end: three numbers of four bytes make 12.
	const QByteArray expected("\0\0\0\2\0\0\0\2\0\0\0\0", 12);
	EXPECT_EQ(expected, data->data("application/veltra.queue.item"));
}

// Each case drags rows (every column of each) and drops them at a row or onto a parent row.
TEST(RenderQueueModel, DropMovesTheLastListedRow)
{
	struct Case
	{
		std::vector<int> rows;
		// A row of -1 with a parent is a drop onto that row; with neither, it is a drop on the
		// empty area.
		int row, parent_row; // -1: none
		std::vector<std::string> expected;
	};
	// The row is a place counted before the dragged item is taken out. Dropping "c" (row 2) at 2
	// or at 3 therefore changes nothing, and "a" dropped at 3 ends up at index 2, just before "d".
	const Case cases[] = {
		{ { 3 }, 1, -1, { "a", "d", "b", "c", "e" } },
		{ { 0 }, 3, -1, { "b", "c", "a", "d", "e" } },
		{ { 1 }, -1, -1, { "a", "c", "d", "e", "b" } }, // below the last row
		{ { 1 }, 5, -1, { "a", "c", "d", "e", "b" } },
		{ { 2 }, -1, 0, { "c", "a", "b", "d", "e" } }, // onto a row
		{ { 2 }, 2, -1, { "a", "b", "c", "d", "e" } }, // onto itself
		{ { 2 }, 3, -1, { "a", "b", "c", "d", "e" } }, // just below itself
		{ { 4, 0 }, 3, -1, { "b", "c", "a", "d", "e" } }, // several rows: the last one listed
		{ { 0, 4 }, 0, -1, { "e", "a", "b", "c", "d" } },
	};
	for(const Case& c : cases)
	{
		RenderQueue queue;
		for(const char* p : { "a", "b", "c", "d", "e" })
			queue.addItem(p, 0);
		// With "b" as the current item, the cases move it, move others past it or leave it alone,
		// and the queue must keep track of it each time.
		queue.moveToNextItem(); // "b" is current
		RenderQueueModel model(nullptr, &queue);
		QModelIndexList indexes;
		// Lists all four columns, as a selection of whole rows does, so each row number stands
		// four times in the payload. The last number is still that of the last row in the case.
		for(int r : c.rows)
			for(int col = 0; col < 4; ++col)
				indexes << model.index(r, col);
		std::unique_ptr<QMimeData> data(model.mimeData(indexes));
		// Connected before the drop so that it counts its refresh. Exactly one is expected, also
		// where the order stays the same.
		QSignalSpy refreshed(&model, &QAbstractItemModel::dataChanged);
		const QModelIndex parent = c.parent_row >= 0 ? model.index(c.parent_row, 0) : QModelIndex();
		EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, c.row, -1, parent));
		EXPECT_EQ(c.expected, sceneOrder(queue)) << c.rows.back() << " to " << c.row << "/" << c.parent_row;
		EXPECT_EQ(1, refreshed.count());
		ASSERT_TRUE(queue.getCurrentItem());
		EXPECT_EQ("b", queue.getCurrentItem()->scene_path);
		// The index must follow the item: after "b" is dropped below the last row it is 4, and
		// after "e" is moved to the top it is 2.
		EXPECT_EQ(static_cast<size_t>(std::find(c.expected.begin(), c.expected.end(), "b") - c.expected.begin()), queue.current_index);
		int marked = 0;
		for(int r = 0; r < model.rowCount(); ++r)
			marked += model.index(r, 0).data(Qt::DecorationRole).isValid() ? 1 : 0;
		// One marked row in total, so the former place of the current item has lost its marker.
		EXPECT_EQ(1, marked);
	}
}

TEST(RenderQueueModel, RefusedAndIgnoredDrops)
{
	RenderQueue queue;
	for(const char* p : { "a", "b", "c" })
		queue.addItem(p, 0);
	RenderQueueModel model(nullptr, &queue);
	// A valid payload for row 2. The refusals in the next lines therefore come from the action or
	// the column and not from the data.
	std::unique_ptr<QMimeData> data(model.mimeData({ model.index(2, 0) }));
	const std::vector<std::string> order = { "a", "b", "c" };

	EXPECT_FALSE(model.dropMimeData(data.get(), Qt::CopyAction, 0, -1, QModelIndex()));
	EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 1, QModelIndex()));
	// An ignored drop reports success but must leave the order as it is, which the comparison
	// further down confirms.
	EXPECT_TRUE(model.dropMimeData(data.get(), Qt::IgnoreAction, 0, -1, QModelIndex()));
	QMimeData foreign;
	// The same bytes under another format name, so that the name alone must cause the refusal.
	foreign.setData("veltra/scenenodeuid", data->data("application/veltra.queue.item"));
	EXPECT_FALSE(model.dropMimeData(&foreign, Qt::MoveAction, 0, -1, QModelIndex()));
	EXPECT_EQ(order, sceneOrder(queue));

	// A payload naming no row, or a row past the end, is accepted and moves nothing.
	QMimeData empty;
	// The stream is at its end at once, so no source row is ever read and nothing is moved.
	empty.setData("application/veltra.queue.item", QByteArray());
	EXPECT_TRUE(model.dropMimeData(&empty, Qt::MoveAction, 0, -1, QModelIndex()));
	QMimeData past_end;
	// The number 7 in the payload's big-endian form, with the length given because of the zero
	// bytes. The queue has only three rows.
	past_end.setData("application/veltra.queue.item", QByteArray("\0\0\0\7", 4));
	EXPECT_TRUE(model.dropMimeData(&past_end, Qt::MoveAction, 0, -1, QModelIndex()));
	EXPECT_EQ(order, sceneOrder(queue));
}

TEST(RenderQueueModel, EmptyQueue)
{
	RenderQueue queue;
	RenderQueueModel model(nullptr, &queue);
	EXPECT_EQ(0, model.rowCount());
	// index() already returns an invalid index here, because an empty queue has no row 0.
	EXPECT_FALSE(model.index(0, 1).data().isValid());
	QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
	QtUtils::emitModelDataChanged(&model);
	// The test does not demand a signal. If one comes, its second argument, the bottom right
	// corner, must not name a cell, because there is none.
	for(const QList<QVariant>& args : spy)
		EXPECT_FALSE(args[1].value<QModelIndex>().isValid());
}
